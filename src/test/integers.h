// SPDX-License-Identifier: MIT
// Integer operands of test as decimal texts of any length: validation and
// comparison without conversion to a machine integer, so no range limit.
#pragma once

#include <stddef.h>

// The operand from its sign on ('+' dropped), trailing blanks kept; ends the
// program with "invalid integer %s" when text is not an optionally signed
// run of ASCII digits between optional blanks.
[[nodiscard]] const char* parse_integer_arg(const char* text);

// Compares two validated integer texts (or length texts) by value:
// negative, zero or positive.
[[nodiscard]] int compare_decimal_strings(const char* a, const char* b);

// Room for the decimal length of any string, with its NUL.
constexpr size_t length_text_size = 24;
// Writes the decimal length of text in bytes into buffer and returns buffer.
[[nodiscard]] char* length_text(const char* text, char (&buffer)[length_text_size]);
