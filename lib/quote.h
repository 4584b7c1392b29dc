// SPDX-License-Identifier: MIT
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

// Quotes the NUL-terminated text in the given style. Writes at most size
// bytes (the NUL only if there is room; buffer may be null when size is 0)
// and returns the length of the complete quoted text, so a caller can retry
// once with a large enough buffer. A style outside quote_style aborts.
// extra_quoted_chars may be null (no extra bytes); null marks of
// quote_custom_marks count as empty.
[[nodiscard]] size_t quote_into_buffer(char* buffer, size_t size, const char* text, int style,
                                       int flags, const uint32_t* extra_quoted_chars,
                                       const char* left_mark, const char* right_mark);

// Quotes into result slot `slot` (0 or greater; a negative slot aborts). The
// text stays valid until that slot is used again, so a message that shows
// two names quotes them into slots 0 and 1. errno is preserved.
[[nodiscard]] char* quote_n_settings(int slot, const char* text, const quote_settings* settings);
// Slot 0, between the locale's quotation marks: for arguments and operands.
[[nodiscard]] char* quote_locale(const char* text);
[[nodiscard]] char* quote_n_style(int slot, int style, const char* text);
// Slot 0, in a form a POSIX shell reads back as the same name: bare when
// nothing needs quoting (':' counts as needing it), or always quoted.
[[nodiscard]] char* quote_name(const char* text);
[[nodiscard]] char* quote_name_always(const char* text);

// The quotation mark for the message id "`" (opening) or "'" (closing) when
// the catalogue has no translation: chosen by the locale's codeset.
[[nodiscard]] const char* translated_quote_mark(const char* message_id, int style);

// True when the LC_CTYPE locale is neither "C" nor "POSIX".
[[nodiscard]] bool locale_is_nonstandard();
