// Quoting names and arguments for messages, so that readers see where a name
// begins and ends and see control and unprintable characters as escapes.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum quote_style : int {
  quote_plain = 0,
  quote_shell_if_needed = 1,
  quote_shell = 2,
  quote_shell_escape_if_needed = 3,
  quote_shell_escape = 4,
  quote_c_string = 5,
  quote_c_string_if_needed = 6,
  quote_backslash = 7,
  quote_locale_marks = 8,
  quote_c_locale_marks = 9,
  quote_custom_marks = 10,
};

enum quote_flag : int {
  drop_nul_bytes = 1,
  omit_outer_quotes = 2,
  split_trigraphs = 4,
};

struct quote_settings {
  int style;
  int flags;
  uint32_t extra_quoted_chars[8];  // bit b%32 of word b/32: byte b is quoted
  const char* left_mark;
  const char* right_mark;
};

// Writes at most size bytes (the NUL only if there is room); returns the
// length of the complete quoted text.
size_t quote_into_buffer(char* buffer, size_t size, const char* text, int style, int flags,
                         const uint32_t* extra_quoted_chars, const char* left_mark,
                         const char* right_mark);

// Quotes into result slot `slot`; the text stays valid until that slot is
// used again. errno is preserved.
char* quote_n_settings(int slot, const char* text, const quote_settings* settings);
char* quote_locale(const char* text);
char* quote_n_style(int slot, int style, const char* text);
char* quote_name(const char* text);
char* quote_name_always(const char* text);

// The fallback quotation mark for the message id "`" or "'".
const char* translated_quote_mark(const char* message_id, int style);

// True when the LC_CTYPE locale is neither "C" nor "POSIX".
bool locale_is_nonstandard();
