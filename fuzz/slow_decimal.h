// SPDX-License-Identifier: MIT
// Integers of any length kept as digit vectors and handled the slow, plain
// way (digit by digit with carries and borrows), as a reference for code
// that compares and counts with decimal texts directly.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct slow_integer {
  bool negative = false;    // never set for zero
  std::vector<int> digits;  // least significant first, no leading zeros; empty for zero
};

// The digits of an unsigned decimal text (leading zeros allowed).
slow_integer slow_from_digits(std::string_view digits);

// Reads test's integer operand: blanks (space, tab), an optional sign, one or
// more digits, blanks.  False when the text is not that.  *sign_offset
// receives where the sign starts, or the digits when there is none.
bool slow_read_operand(std::string_view text, slow_integer* value, size_t* sign_offset);

// a - b computed with borrows; its sign is the order of the two.
int slow_compare(const slow_integer& a, const slow_integer& b);

// The value plus one, by carrying through the digits.
slow_integer slow_successor(const slow_integer& value);

// The decimal text, "-" first for negative values, "0" for zero.
std::string slow_text(const slow_integer& value);
