// SPDX-License-Identifier: MIT
// The quoting engine: any text in every style, in the C locale, in C.UTF-8
// and in a GB18030 locale (whose characters may end in bytes such as '\\'
// or '`').  What a style writes must read back as the text: as a shell word
// in the shell styles, through backslash escapes in the others.  The length
// returned is that of the complete output whatever the buffer size, a short
// buffer gets the output's first bytes, and the escaping styles write no
// raw control bytes.  The text is the input up to its first NUL; a byte
// after it chooses the flags, the custom marks and a result slot, and the
// bytes after that are the extra quoted characters.
#include <errno.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fuzz/harness.h"
#include "fuzz/shell_reader.h"
#include "lib/quote.h"

namespace {

const char* const locales[] = {"C", "C.UTF-8", "zh_CN.GB18030"};

// Caller-given mark pairs for quote_custom_marks: overlapping, multibyte,
// one-sided and absent marks.  None starts with a digit or an escape letter,
// so the escaped text stays readable.
struct mark_pair {
  const char* left;
  const char* right;
};
const mark_pair custom_marks[] = {
    {"<<", ">>"}, {"x", "xx"}, {"\xc2\xab", "\xc2\xbb"}, {"\xa1\xae", "\xa1\xaf"}, {"", ">"},
    {"<", ""},    {"", ""},    {nullptr, nullptr},
};

// Bytes that extra_quoted_chars may hold: a backslash before a digit or an
// escape letter would read as an escape, so the settings never ask for one.
bool may_be_extra(unsigned char c) {
  return c != 0 && !(c >= '0' && c <= '9') && strchr("abfnrtv", c) == nullptr;
}

struct settings {
  int flags;
  uint32_t extra[8];
  mark_pair marks;
  int slot;
};

settings read_settings(const std::string& bytes) {
  settings s = {};
  s.marks = custom_marks[0];
  if (bytes.empty()) return s;
  unsigned char first = static_cast<unsigned char>(bytes[0]);
  s.flags = first & (drop_nul_bytes | omit_outer_quotes | split_trigraphs);
  s.marks = custom_marks[(first >> 3) % (sizeof custom_marks / sizeof custom_marks[0])];
  s.slot = first >> 6;
  for (size_t i = 1; i < bytes.size(); i++) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (may_be_extra(c)) s.extra[c / 32] |= 1u << (c % 32);
  }
  return s;
}

bool in_set(const uint32_t* set, unsigned char c) { return (set[c / 32] >> (c % 32)) & 1; }

std::string quote(const std::string& text, int style, const settings& s) {
  size_t length = quote_into_buffer(nullptr, 0, text.c_str(), style, s.flags, s.extra, s.marks.left,
                                    s.marks.right);
  std::string out(length + 1, '\x7f');
  FUZZ_CHECK(quote_into_buffer(out.data(), out.size(), text.c_str(), style, s.flags, s.extra,
                               s.marks.left, s.marks.right) == length);
  FUZZ_CHECK(out[length] == '\0');
  out.resize(length);
  FUZZ_CHECK(out.find('\0') == std::string::npos);

  // A short buffer receives the first bytes and nothing past its size.
  size_t short_size = length / 2;
  std::string part(short_size + 1, '\x7f');
  FUZZ_CHECK(quote_into_buffer(part.data(), short_size, text.c_str(), style, s.flags, s.extra,
                               s.marks.left, s.marks.right) == length);
  FUZZ_CHECK(part.compare(0, short_size, out, 0, short_size) == 0);
  FUZZ_CHECK(part[short_size] == '\x7f');
  return out;
}

void check_shell_style(const std::string& text, const std::string& out, int style,
                       const settings& s) {
  std::string word;
  const char* why = "";
  if (!read_shell_word(out, &word, &why)) FUZZ_FAIL(why);
  FUZZ_CHECK(word == text);
  bool if_needed = style == quote_shell_if_needed || style == quote_shell_escape_if_needed ||
                   (s.flags & omit_outer_quotes) != 0;
  if (!if_needed) FUZZ_CHECK(out[0] == '\'' || out[0] == '"');
  if (out == text) {
    // Bare output: even the caller's extra characters are absent (as
    // characters; a multibyte character may hold such a byte).
    for (size_t i = 0; i < out.size(); i += character_length(out, i))
      if (character_length(out, i) == 1)
        FUZZ_CHECK(!in_set(s.extra, static_cast<unsigned char>(out[i])));
  }
}

// The marks the escape styles write around the text, when they are fixed.
bool style_marks(int style, const settings& s, std::string* left, std::string* right) {
  switch (style) {
    case quote_c_string:
    case quote_c_string_if_needed: *left = *right = "\""; return true;
    case quote_backslash:
      left->clear();
      right->clear();
      return true;
    case quote_locale_marks:
    case quote_c_locale_marks:
      *left = translated_quote_mark("`", style);
      *right = translated_quote_mark("'", style);
      return true;
    case quote_custom_marks:
      *left = s.marks.left ? s.marks.left : "";
      *right = s.marks.right ? s.marks.right : "";
      return true;
    default: return false;
  }
}

void check_escape_style(const std::string& text, const std::string& out, int style,
                        const settings& s) {
  for (unsigned char c : out)
    if (style != quote_custom_marks) FUZZ_CHECK(c >= 0x20 && c != 0x7f);
  std::string left, right;
  FUZZ_CHECK(style_marks(style, s, &left, &right));
  const char* why = "";
  std::string decoded;
  bool omit = (s.flags & omit_outer_quotes) != 0 || style == quote_c_string_if_needed;
  if (style == quote_c_string || style == quote_c_string_if_needed) {
    if (omit && out == text) return;
    if (!read_c_string(out, &decoded, &why)) FUZZ_FAIL(why);
    FUZZ_CHECK(decoded == text);
    if (s.flags & split_trigraphs)
      for (size_t i = 0; i + 2 < out.size(); i++)
        FUZZ_CHECK(!(out[i] == '?' && out[i + 1] == '?' && strchr("!'()-/<=>", out[i + 2])));
    return;
  }
  bool marked = !(omit && (!left.empty() || !right.empty()));
  if (!marked) {
    // Without marks the text stays bare only when nothing needed an escape,
    // and then it cannot hold the closing mark; else the marks are there.
    if (right.empty()) return;
    marked = out.size() >= left.size() + right.size() && out.compare(0, left.size(), left) == 0 &&
             out.compare(out.size() - right.size(), right.size(), right) == 0;
    if (!marked) {
      FUZZ_CHECK(out == text);
      return;
    }
  }
  FUZZ_CHECK(out.size() >= left.size() + right.size());
  FUZZ_CHECK(out.compare(0, left.size(), left) == 0);
  FUZZ_CHECK(out.compare(out.size() - right.size(), right.size(), right) == 0);
  std::string inner = out.substr(left.size(), out.size() - left.size() - right.size());
  if (!read_backslash_escapes(inner, &decoded, &why)) FUZZ_FAIL(why);
  FUZZ_CHECK(decoded == text);
}

void check_locale(const char* locale, const std::string& text, const settings& s) {
  bool c_locale = strcmp(locale, "C") == 0;
  for (int style = quote_plain; style <= quote_custom_marks; style++) {
    fuzz_context = std::string("locale ") + locale + ", style " + std::to_string(style);
    std::string out = quote(text, style, s);
    fuzz_context += ", output " + out;
    if (style == quote_plain) {
      FUZZ_CHECK(out == text);
    } else if (style <= quote_shell_escape) {
      check_shell_style(text, out, style, s);
      bool escapes = style == quote_shell_escape || style == quote_shell_escape_if_needed;
      if (escapes)
        for (unsigned char c : out) FUZZ_CHECK(c >= 0x20 && c != 0x7f);
      // In the C locale every byte above ASCII is unprintable.
      if (escapes && c_locale)
        for (unsigned char c : out) FUZZ_CHECK(c < 0x80);
    } else {
      check_escape_style(text, out, style, s);
    }
  }

  // The slots give what the engine gives, keep errno, and keep slot 1
  // while slot 0 is reused.
  quote_settings slot_settings = {quote_shell_escape, s.flags, {}, nullptr, nullptr};
  memcpy(slot_settings.extra_quoted_chars, s.extra, sizeof s.extra);
  std::string expected = quote(text, quote_shell_escape, s);
  errno = EXDEV;
  std::string in_slot = quote_n_settings(s.slot, text.c_str(), &slot_settings);
  FUZZ_CHECK(errno == EXDEV);
  FUZZ_CHECK(in_slot == expected);
  const char* in_slot_one = quote_n_style(1, quote_c_string, text.c_str());
  std::string one = in_slot_one;
  (void)quote_name(text.c_str());
  FUZZ_CHECK(one == in_slot_one);
  FUZZ_CHECK(quote_name_always(text.c_str()) == quote(text, quote_shell_escape, settings{}));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every locale but C comes from the build tree.
  setenv("LOCPATH", FUZZ_LOCALE_DIR, 1);
  for (const char* name : locales) {
    if (setlocale(LC_ALL, name) == nullptr) {
      dprintf(2, "locale %s is missing from %s\n", name, FUZZ_LOCALE_DIR);
      abort();
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  text_and_settings input = split_text(data, size);
  settings s = read_settings(input.settings);
  for (const char* name : locales) {
    FUZZ_CHECK(setlocale(LC_ALL, name) != nullptr);
    check_locale(name, input.text, s);
  }
  return 0;
}
