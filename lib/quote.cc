// SPDX-License-Identifier: MIT
// The quoting engine behind every name a diagnostic shows. It renders a text
// in one of several styles (shell-readable, C string, backslash escapes, the
// locale's quotation marks) and keeps the process-wide result slots that let
// one message show several quoted names at once.
#include "lib/quote.h"

#include <ctype.h>
#include <errno.h>
#include <langinfo.h>
#include <limits.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <uchar.h>
#include <wchar.h>
#include <wctype.h>

#include "lib/alloc.h"
#include "lib/i18n.h"

namespace {

// Output that counts every byte but stores only what fits, so one pass gives
// the full length even into a short (or absent) buffer.
struct sink {
  char* buffer;
  size_t size;
  size_t length = 0;

  void put(char c) {
    if (length < size) buffer[length] = c;
    length++;
  }
  void put(const char* bytes, size_t count) {
    for (size_t i = 0; i < count; i++) put(bytes[i]);
  }
  void put(const char* text) { put(text, strlen(text)); }
};

// How the current locale decides what a character is.
struct char_judge {
  bool multibyte;    // MB_CUR_MAX > 1: decode with mbrtoc32
  bool nonstandard;  // locale_is_nonstandard(), only needed when multibyte
};

char_judge current_judge() {
  char_judge judge{MB_CUR_MAX > 1, false};
  if (judge.multibyte) judge.nonstandard = locale_is_nonstandard();
  return judge;
}

enum class unit_kind {
  ascii,        // one byte of the fixed ASCII classes (safe or shell-special)
  control,      // one letter-escaped control character
  printable,    // a run of bytes judged printable by the locale
  unprintable,  // a run of bytes shown as octal escapes
};

struct text_unit {
  unit_kind kind;
  size_t length;
};

bool is_safe_byte(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  switch (c) {
    case '%':
    case '+':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case ']':
    case '_': return true;
    default: return false;
  }
}

// The bytes a shell treats specially wherever they stand.
bool is_shell_special_anywhere(unsigned char c) {
  switch (c) {
    case ' ':
    case '!':
    case '"':
    case '$':
    case '&':
    case '(':
    case ')':
    case '*':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case '^':
    case '`':
    case '|':
    case '\\':
    case '?':
    case '\'': return true;
    default: return false;
  }
}

// '#' and '~' matter at the start of a word, '{' and '}' only as a word of
// their own; elsewhere they stand for themselves.
bool is_positional_byte(unsigned char c) { return c == '#' || c == '~' || c == '{' || c == '}'; }

bool is_shell_special(unsigned char c, size_t position, size_t text_length) {
  if (is_shell_special_anywhere(c)) return true;
  if (c == '#' || c == '~') return position == 0;
  if (c == '{' || c == '}') return text_length == 1;
  return false;
}

// The escape letter of a control character written as "\a" etc., or 0.
char control_letter(unsigned char c) {
  switch (c) {
    case '\a': return 'a';
    case '\b': return 'b';
    case '\t': return 't';
    case '\n': return 'n';
    case '\v': return 'v';
    case '\f': return 'f';
    case '\r': return 'r';
    default: return 0;
  }
}

bool in_byte_set(const uint32_t* set, unsigned char c) {
  return set != nullptr && ((set[c / 32] >> (c % 32)) & 1) != 0;
}

// Decodes one run starting at text (remaining bytes, at least one) in a
// multibyte locale: characters up to the point where the conversion state is
// initial again.
text_unit judge_multibyte(const char* text, size_t remaining, const char_judge& judge) {
  mbstate_t state{};
  size_t length = 0;
  bool printable = true;
  for (;;) {
    char32_t c;
    size_t used = mbrtoc32(&c, text + length, remaining - length, &state);
    if (used == static_cast<size_t>(-2)) {
      // The text ends inside a character: nothing after this can be shown.
      return {unit_kind::unprintable, remaining};
    }
    if (used == static_cast<size_t>(-1)) {
      if (length == 0 && !judge.nonstandard) {
        // The C and POSIX locales give every byte a meaning of its own.
        unsigned char byte = static_cast<unsigned char>(text[0]);
        return {iswprint(byte) ? unit_kind::printable : unit_kind::unprintable, 1};
      }
      return {unit_kind::unprintable, length + 1};
    }
    if (used == static_cast<size_t>(-3)) {
      // A character produced without consuming input: judge it, read on.
      if (!iswprint(static_cast<wint_t>(c))) printable = false;
      continue;
    }
    if (used == 0) used = 1;  // a NUL cannot occur before the end; be safe
    if (!iswprint(static_cast<wint_t>(c))) printable = false;
    length += used;
    if (mbsinit(&state) || length >= remaining) break;
  }
  return {printable ? unit_kind::printable : unit_kind::unprintable, length};
}

// The unit starting at text[position].
text_unit next_unit(const char* text, size_t position, size_t text_length,
                    const char_judge& judge) {
  unsigned char c = static_cast<unsigned char>(text[position]);
  if (is_safe_byte(c) || is_shell_special_anywhere(c) || is_positional_byte(c))
    return {unit_kind::ascii, 1};
  if (control_letter(c) != 0) return {unit_kind::control, 1};
  if (!judge.multibyte) return {isprint(c) ? unit_kind::printable : unit_kind::unprintable, 1};
  return judge_multibyte(text + position, text_length - position, judge);
}

void put_octal_escapes(sink& out, const char* bytes, size_t count) {
  for (size_t i = 0; i < count; i++) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    out.put('\\');
    out.put(static_cast<char>('0' + ((b >> 6) & 7)));
    out.put(static_cast<char>('0' + ((b >> 3) & 7)));
    out.put(static_cast<char>('0' + (b & 7)));
  }
}

// ---- The shell styles ----

// A multibyte character whose later bytes look like '[', '\\', '^', '`' or
// '|' would confuse a shell that reads the name byte by byte.
bool has_special_trailing_byte(const char* run, size_t length) {
  for (size_t i = 1; i < length; i++) {
    switch (run[i]) {
      case '[':
      case '\\':
      case '^':
      case '`':
      case '|': return true;
      default: break;
    }
  }
  return false;
}

bool shell_needs_quoting(const char* text, size_t length, const char_judge& judge,
                         const uint32_t* extra) {
  if (length == 0) return true;
  for (size_t pos = 0; pos < length;) {
    text_unit unit = next_unit(text, pos, length, judge);
    unsigned char c = static_cast<unsigned char>(text[pos]);
    switch (unit.kind) {
      case unit_kind::control:
      case unit_kind::unprintable: return true;
      case unit_kind::ascii:
        if (is_shell_special(c, pos, length) || in_byte_set(extra, c)) return true;
        break;
      case unit_kind::printable:
        if (unit.length == 1 && in_byte_set(extra, c)) return true;
        if (has_special_trailing_byte(text + pos, unit.length)) return true;
        break;
    }
    pos += unit.length;
  }
  return false;
}

// A text with single quotes but nothing a shell expands inside double quotes
// reads better as "it's" than as 'it'\''s'.
bool fits_double_quotes(const char* text, size_t length, const char_judge& judge) {
  bool has_single_quote = false;
  for (size_t pos = 0; pos < length;) {
    text_unit unit = next_unit(text, pos, length, judge);
    unsigned char c = static_cast<unsigned char>(text[pos]);
    switch (unit.kind) {
      case unit_kind::control:
      case unit_kind::unprintable: return false;
      case unit_kind::printable:
        // In double quotes a shell that reads byte by byte takes a later byte
        // such as '\\' or '`' of a multibyte character for an escape or a
        // command substitution; single quotes keep every byte literal.
        if (has_special_trailing_byte(text + pos, unit.length)) return false;
        break;
      case unit_kind::ascii:
        if (c == '\'') {
          has_single_quote = true;
        } else if (!(is_safe_byte(c) || c == ' ' || ((c == '#' || c == '~') && pos == 0) ||
                     ((c == '{' || c == '}') && length == 1))) {
          return false;
        }
        break;
    }
    pos += unit.length;
  }
  return has_single_quote;
}

// The quoted form: single quotes, with $'...' segments for control and
// unprintable characters when escapes are wanted, else those bytes raw.
void write_single_quoted(sink& out, const char* text, size_t length, const char_judge& judge,
                         bool escapes) {
  out.put('\'');
  bool in_escape_segment = false;
  for (size_t pos = 0; pos < length;) {
    text_unit unit = next_unit(text, pos, length, judge);
    const char* run = text + pos;
    bool needs_escape = unit.kind == unit_kind::control || unit.kind == unit_kind::unprintable;
    if (escapes && needs_escape) {
      if (!in_escape_segment) {
        out.put("'$'");
        in_escape_segment = true;
      }
      if (unit.kind == unit_kind::control) {
        out.put('\\');
        out.put(control_letter(static_cast<unsigned char>(run[0])));
      } else {
        put_octal_escapes(out, run, unit.length);
      }
    } else if (unit.kind == unit_kind::ascii && run[0] == '\'') {
      out.put("'\\''");
      in_escape_segment = false;
    } else if (needs_escape) {
      // Copied raw; but a character cut short by the end of the text makes
      // every byte after it one unprintable run, and a single quote among
      // them would end the quotes.
      for (size_t i = 0; i < unit.length; i++) {
        if (run[i] == '\'')
          out.put("'\\''");
        else
          out.put(run[i]);
      }
    } else {
      if (in_escape_segment) {
        out.put("''");
        in_escape_segment = false;
      }
      out.put(run, unit.length);
    }
    pos += unit.length;
  }
  out.put('\'');
}

void write_shell_form(sink& out, const char* text, size_t length, const char_judge& judge,
                      bool escapes, bool omit_quotes, const uint32_t* extra) {
  if (omit_quotes && !shell_needs_quoting(text, length, judge, extra)) {
    out.put(text, length);
    return;
  }
  // The outer quotes protect the extra characters too, so they need nothing more.
  if (fits_double_quotes(text, length, judge)) {
    out.put('"');
    out.put(text, length);
    out.put('"');
    return;
  }
  write_single_quoted(out, text, length, judge, escapes);
}

// ---- The backslash-escape styles ----

struct escape_form {
  const char* left_mark;
  const char* right_mark;
  bool escape_double_quote;  // the C-string styles
  bool escape_right_mark;    // the mark styles: a closing mark in the text
  bool split_trigraphs;
};

bool starts_trigraph(const char* text, size_t position, size_t length) {
  return position + 2 < length && text[position] == '?' && text[position + 1] == '?' &&
         strchr("!'()-/<=>", text[position + 2]) != nullptr;
}

// Writes the text with backslash escapes, no marks. In bare mode it stops
// and returns false at the first thing that would need an escape.
bool write_escaped_units(sink& out, const char* text, size_t length, const char_judge& judge,
                         const escape_form& form, const uint32_t* extra, bool bare) {
  size_t right_length = strlen(form.right_mark);
  for (size_t pos = 0; pos < length;) {
    bool at_closing_mark = form.escape_right_mark && right_length != 0 &&
                           strncmp(text + pos, form.right_mark, right_length) == 0;
    if (at_closing_mark && bare) return false;
    text_unit unit = next_unit(text, pos, length, judge);
    const char* run = text + pos;
    unsigned char c = static_cast<unsigned char>(run[0]);
    bool single_byte =
        unit.kind == unit_kind::ascii || (unit.kind == unit_kind::printable && unit.length == 1);
    if (unit.kind == unit_kind::control) {
      if (bare) return false;
      out.put('\\');
      out.put(control_letter(c));
    } else if (unit.kind == unit_kind::unprintable) {
      if (bare) return false;
      put_octal_escapes(out, run, unit.length);
    } else if (unit.kind == unit_kind::ascii &&
               (c == '\\' || (c == '"' && form.escape_double_quote))) {
      if (bare) return false;
      out.put('\\');
      out.put(run[0]);
    } else if (form.split_trigraphs && starts_trigraph(text, pos, length)) {
      if (bare) return false;
      // "??" followed by the third byte would be a trigraph to a C compiler;
      // closing and reopening the string between the two marks prevents it.
      out.put("?\"\"?");
      pos += 2;
      continue;
    } else if (single_byte && in_byte_set(extra, c)) {
      if (bare) return false;
      out.put('\\');
      out.put(run[0]);
    } else {
      // A closing mark in the text gets a backslash before it.  Every
      // branch above already starts with one, and a second would escape
      // the first and let the mark end the text.
      if (at_closing_mark) out.put('\\');
      out.put(run, unit.length);
    }
    pos += unit.length;
  }
  return true;
}

void write_escape_form(sink& out, const char* text, size_t length, const char_judge& judge,
                       const escape_form& form, bool omit_marks, const uint32_t* extra) {
  bool has_marks = form.left_mark[0] != '\0' || form.right_mark[0] != '\0';
  if (omit_marks && has_marks) {
    size_t start = out.length;
    if (write_escaped_units(out, text, length, judge, form, extra, true)) return;
    // Something needs an escape: start over with the marks, which protect
    // the extra characters on their own.
    out.length = start;
    extra = nullptr;
  }
  out.put(form.left_mark);
  (void)write_escaped_units(out, text, length, judge, form, extra, false);
  out.put(form.right_mark);
}

// The locale's opening or closing mark: the catalogue's translation, else
// the codeset's own marks.
const char* locale_mark(bool opening, int style) {
  const char* message_id = opening ? N_("`") : N_("'");
  const char* translation = _(message_id);
  if (translation != message_id) return translation;
  return translated_quote_mark(message_id, style);
}

bool codeset_is_utf8(const char* codeset) {
  return strncasecmp(codeset, "utf", 3) == 0 && strcmp(codeset + 3, "-8") == 0;
}

bool codeset_is_gb18030(const char* codeset) {
  return strncasecmp(codeset, "gb", 2) == 0 && strcmp(codeset + 2, "18030") == 0;
}

// ---- Result slots ----

struct quote_slot {
  size_t size;
  char* buffer;
};

// Slot 0 starts with a static buffer, so quoting short names allocates nothing.
char initial_buffer[256];
quote_slot initial_slots[1] = {{sizeof initial_buffer, initial_buffer}};
quote_slot* slot_vector = initial_slots;
int slot_count = 1;

void grow_slot_vector(int slot) {
  bool initial = slot_vector == initial_slots;
  ptrdiff_t count = slot_count;
  void* grown = grow_array_checked(initial ? nullptr : slot_vector, &count,
                                   static_cast<ptrdiff_t>(slot) - slot_count + 1, INT_MAX,
                                   sizeof(quote_slot));
  quote_slot* slots = static_cast<quote_slot*>(grown);
  if (initial) slots[0] = initial_slots[0];
  memset(slots + slot_count, 0, static_cast<size_t>(count - slot_count) * sizeof *slots);
  slot_vector = slots;
  slot_count = static_cast<int>(count);
}

constexpr quote_settings locale_settings = {quote_locale_marks, 0, {}, nullptr, nullptr};
// ':' is quoted too, so a name never looks like a host:path or a PATH list.
constexpr quote_settings name_settings = {
    quote_shell_escape_if_needed, 0, {0, 1u << (':' % 32), 0, 0, 0, 0, 0, 0}, nullptr, nullptr};
constexpr quote_settings name_always_settings = {quote_shell_escape, 0, {}, nullptr, nullptr};

}  // namespace

size_t quote_into_buffer(char* buffer, size_t size, const char* text, int style, int flags,
                         const uint32_t* extra_quoted_chars, const char* left_mark,
                         const char* right_mark) {
  // Marks, character classes and the multibyte decoding are the locale's.
  use_locale();
  sink out{buffer, size};
  // The text is NUL-terminated, so it holds no NUL bytes for drop_nul_bytes
  // to leave out.
  size_t length = strlen(text);
  char_judge judge = current_judge();
  bool omit = (flags & omit_outer_quotes) != 0;
  const uint32_t* extra = extra_quoted_chars;
  switch (style) {
    case quote_plain: out.put(text, length); break;
    case quote_shell_if_needed:
      write_shell_form(out, text, length, judge, false, true, extra);
      break;
    case quote_shell: write_shell_form(out, text, length, judge, false, omit, extra); break;
    case quote_shell_escape_if_needed:
      write_shell_form(out, text, length, judge, true, true, extra);
      break;
    case quote_shell_escape: write_shell_form(out, text, length, judge, true, omit, extra); break;
    case quote_c_string:
    case quote_c_string_if_needed: {
      escape_form form{"\"", "\"", true, false, (flags & split_trigraphs) != 0};
      write_escape_form(out, text, length, judge, form, omit || style == quote_c_string_if_needed,
                        extra);
      break;
    }
    case quote_backslash: {
      escape_form form{"", "", true, false, false};
      write_escape_form(out, text, length, judge, form, false, extra);
      break;
    }
    case quote_locale_marks:
    case quote_c_locale_marks: {
      escape_form form{locale_mark(true, style), locale_mark(false, style), false, true, false};
      write_escape_form(out, text, length, judge, form, omit, extra);
      break;
    }
    case quote_custom_marks: {
      escape_form form{left_mark ? left_mark : "", right_mark ? right_mark : "", false, true,
                       false};
      write_escape_form(out, text, length, judge, form, omit, extra);
      break;
    }
    default: abort();
  }
  if (out.length < size) buffer[out.length] = '\0';
  return out.length;
}

char* quote_n_settings(int slot, const char* text, const quote_settings* settings) {
  int saved_errno = errno;
  if (slot < 0) abort();
  if (slot >= slot_count) grow_slot_vector(slot);
  quote_slot& target = slot_vector[slot];
  int flags = settings->flags | drop_nul_bytes;
  size_t length =
      quote_into_buffer(target.buffer, target.size, text, settings->style, flags,
                        settings->extra_quoted_chars, settings->left_mark, settings->right_mark);
  if (length >= target.size) {
    target.size = length + 1;
    if (target.buffer != initial_buffer) free(target.buffer);
    target.buffer = static_cast<char*>(checked_alloc(target.size));
    (void)quote_into_buffer(target.buffer, target.size, text, settings->style, flags,
                            settings->extra_quoted_chars, settings->left_mark,
                            settings->right_mark);
  }
  errno = saved_errno;
  return target.buffer;
}

char* quote_locale(const char* text) { return quote_n_settings(0, text, &locale_settings); }

char* quote_n_style(int slot, int style, const char* text) {
  quote_settings settings{style, 0, {}, nullptr, nullptr};
  return quote_n_settings(slot, text, &settings);
}

char* quote_name(const char* text) { return quote_n_settings(0, text, &name_settings); }

char* quote_name_always(const char* text) {
  return quote_n_settings(0, text, &name_always_settings);
}

const char* translated_quote_mark(const char* message_id, int style) {
  bool opening = message_id[0] == '`';
  use_locale();
  const char* codeset = nl_langinfo(CODESET);
  if (codeset_is_utf8(codeset)) return opening ? "\xe2\x80\x98" : "\xe2\x80\x99";
  if (codeset_is_gb18030(codeset)) return opening ? "\xa1\xae" : "\xa1\xaf";
  return style == quote_c_locale_marks ? "\"" : "'";
}

bool locale_is_nonstandard() {
  use_locale();
  const char* name = setlocale(LC_CTYPE, nullptr);
  if (name == nullptr || strnlen(name, 257) > 256) return false;
  return strcmp(name, "C") != 0 && strcmp(name, "POSIX") != 0;
}
