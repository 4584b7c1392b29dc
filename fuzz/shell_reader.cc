// SPDX-License-Identifier: MIT
// Reading quoted names back, one byte at a time, as a shell or a C compiler
// would.
#include "fuzz/shell_reader.h"

#include <uchar.h>
#include <wchar.h>

size_t character_length(std::string_view text, size_t i) {
  mbstate_t state{};
  char32_t c;
  size_t used = mbrtoc32(&c, text.data() + i, text.size() - i, &state);
  return used == 0 || used > text.size() - i ? 1 : used;
}

namespace {

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// The control character a letter escape stands for, or 0.
char letter_escape(char c) {
  switch (c) {
    case 'a': return '\a';
    case 'b': return '\b';
    case 't': return '\t';
    case 'n': return '\n';
    case 'v': return '\v';
    case 'f': return '\f';
    case 'r': return '\r';
    default: return 0;
  }
}

// A three-digit octal escape at text[i] (after the backslash); false when
// the digits are not there or exceed a byte.
bool read_octal_escape(std::string_view text, size_t i, char* byte) {
  if (i + 3 > text.size() || !is_octal(text[i]) || !is_octal(text[i + 1]) ||
      !is_octal(text[i + 2]) || text[i] > '3')
    return false;
  *byte = static_cast<char>((text[i] - '0') * 64 + (text[i + 1] - '0') * 8 + (text[i + 2] - '0'));
  return true;
}

// Bytes a shell gives a meaning of their own outside quotes.  Written from
// the shell's rules and kept apart from the engine's own table on purpose:
// a check that shared the table could not catch a wrong entry in it.
bool is_special_bare(unsigned char c) {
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
    default: return c < 0x20 || c == 0x7f;
  }
}

// Bytes a shell expands or treats as escapes inside double quotes; '!' is
// history expansion in an interactive shell.
bool is_special_in_double_quotes(char c) {
  return c == '$' || c == '`' || c == '\\' || c == '"' || c == '!';
}

bool fail(const char** why, const char* reason) {
  *why = reason;
  return false;
}

}  // namespace

bool read_shell_word(std::string_view quoted, std::string* word, const char** why) {
  word->clear();
  if (quoted.empty()) return fail(why, "empty output is no word");
  size_t i = 0;
  while (i < quoted.size()) {
    char c = quoted[i];
    if (c == '\'') {
      size_t close = quoted.find('\'', i + 1);
      if (close == std::string_view::npos) return fail(why, "unterminated '...'");
      word->append(quoted.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if (c == '$' && i + 1 < quoted.size() && quoted[i + 1] == '\'') {
      i += 2;
      if (i < quoted.size() && quoted[i] == '\'') return fail(why, "empty $'...' part");
      while (i < quoted.size() && quoted[i] != '\'') {
        if (quoted[i] != '\\' || i + 1 == quoted.size()) return fail(why, "raw byte inside $'...'");
        char byte;
        if (char control = letter_escape(quoted[i + 1])) {
          word->push_back(control);
          i += 2;
        } else if (read_octal_escape(quoted, i + 1, &byte)) {
          word->push_back(byte);
          i += 4;
        } else {
          return fail(why, "unexpected escape inside $'...'");
        }
      }
      if (i == quoted.size()) return fail(why, "unterminated $'...'");
      i++;
    } else if (c == '"') {
      size_t close = quoted.find('"', i + 1);
      if (close == std::string_view::npos) return fail(why, "unterminated \"...\"");
      for (size_t j = i + 1; j < close; j++)
        if (is_special_in_double_quotes(quoted[j])) return fail(why, "expansion inside \"...\"");
      word->append(quoted.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if (c == '\\') {
      // The engine escapes only the single quote outside quotes.
      if (i + 1 == quoted.size() || quoted[i + 1] != '\'')
        return fail(why, "unexpected \\ outside quotes");
      word->push_back('\'');
      i += 2;
    } else {
      unsigned char b = static_cast<unsigned char>(c);
      if (is_special_bare(b)) return fail(why, "special byte outside quotes");
      if ((c == '#' || c == '~') && i == 0) return fail(why, "# or ~ starting a bare word");
      if ((c == '{' || c == '}') && quoted.size() == 1) return fail(why, "{ or } as a bare word");
      word->push_back(c);
      i++;
    }
  }
  return true;
}

bool read_backslash_escapes(std::string_view escaped, std::string* text, const char** why) {
  text->clear();
  for (size_t i = 0; i < escaped.size();) {
    if (escaped[i] != '\\') {
      size_t length = character_length(escaped, i);
      text->append(escaped.substr(i, length));
      i += length;
      continue;
    }
    if (i + 1 == escaped.size()) return fail(why, "backslash at the end");
    char byte;
    if (char control = letter_escape(escaped[i + 1])) {
      text->push_back(control);
      i += 2;
    } else if (is_octal(escaped[i + 1])) {
      if (!read_octal_escape(escaped, i + 1, &byte)) return fail(why, "short octal escape");
      text->push_back(byte);
      i += 4;
    } else {
      // The escaped character, such as the closing mark, whole.
      size_t length = character_length(escaped, i + 1);
      text->append(escaped.substr(i + 1, length));
      i += 1 + length;
    }
  }
  return true;
}

bool read_c_string(std::string_view quoted, std::string* text, const char** why) {
  text->clear();
  if (quoted.empty() || quoted[0] != '"') return fail(why, "no opening double quote");
  std::string part;
  size_t i = 1;
  for (;;) {
    size_t start = i;
    // The literal ends at the first double quote that is not escaped.
    while (i < quoted.size() && quoted[i] != '"')
      i += quoted[i] == '\\' ? 2 : character_length(quoted, i);
    if (i >= quoted.size()) return fail(why, "unterminated string literal");
    if (!read_backslash_escapes(quoted.substr(start, i - start), &part, why)) return false;
    text->append(part);
    i++;
    if (i == quoted.size()) return true;
    if (quoted[i] != '"') return fail(why, "text after the closing double quote");
    i++;  // the next adjacent literal
  }
}
