// SPDX-License-Identifier: MIT
// Readers that undo the quoting engine's output, written from the rules of
// the readers the output is meant for: a POSIX shell, which reads its input
// byte by byte, and a reader of C-style backslash escapes, who reads the
// characters of the current locale (so a backslash that is the second byte
// of a multibyte character is no escape).  Each is stricter than its model:
// it accepts only the forms the engine is meant to write, so a form it does
// not expect is reported, not guessed at.
#pragma once

#include <string>
#include <string_view>

// The length of the character of the current locale at text[i]; 1 for a
// byte that starts no complete character.
size_t character_length(std::string_view text, size_t i);

// Reads one shell word made of bare bytes, '...' parts, $'...' parts (with
// the letter escapes \a \b \t \n \v \f \r and three-digit octal escapes only)
// and "..." parts (with nothing a shell expands there).  False, with *why,
// when the text is not exactly one such word.
bool read_shell_word(std::string_view quoted, std::string* word, const char** why);

// Decodes backslash escapes: the letter escapes, a backslash and three octal
// digits, and a backslash before any other character standing for it.
// False, with *why, for a backslash at the end.
bool read_backslash_escapes(std::string_view escaped, std::string* text, const char** why);

// Reads a C string literal, possibly split into adjacent literals ("a""b"),
// with backslash escapes.  False, with *why, when the text is not exactly
// that.
bool read_c_string(std::string_view quoted, std::string* text, const char** why);
