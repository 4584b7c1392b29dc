// SPDX-License-Identifier: MIT
// Digit-vector arithmetic, written for clarity rather than speed.
#include "fuzz/slow_decimal.h"

namespace {

// Does integer arithmetic on vectors of decimal digits, least significant first. Digits enter
// through slow_from_digits, which slow_read_operand also uses, and pass through trim, which drops
// high zeros and clears the sign of an empty vector, so zero has one form. slow_compare relies on
// that form, and slow_successor restores it after borrowing.
void trim(slow_integer* value) {
  while (!value->digits.empty() && value->digits.back() == 0) value->digits.pop_back();
  if (value->digits.empty()) value->negative = false;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// |a| - |b| digit by digit: the order of the magnitudes is the final borrow,
// or whether anything is left.
int compare_magnitudes(const slow_integer& a, const slow_integer& b) {
  size_t n = a.digits.size() > b.digits.size() ? a.digits.size() : b.digits.size();
  int borrow = 0;
  bool nonzero = false;
  for (size_t i = 0; i < n; i++) {
    int x = i < a.digits.size() ? a.digits[i] : 0;
    int y = i < b.digits.size() ? b.digits[i] : 0;
    int d = x - y - borrow;
    borrow = d < 0;
    if (d < 0) d += 10;
    if (d != 0) nonzero = true;
  }
  // A borrow out of the top digit means a is smaller: for 5 and 12, 5 - 2 leaves 3, then 0 - 1
  // borrows, giving -1.
  if (borrow) return -1;
  return nonzero ? 1 : 0;
}

}  // namespace

slow_integer slow_from_digits(std::string_view digits) {
  slow_integer value;
  for (size_t i = digits.size(); i-- > 0;) value.digits.push_back(digits[i] - '0');
  trim(&value);
  return value;
}

bool slow_read_operand(std::string_view text, slow_integer* value, size_t* sign_offset) {
  size_t i = 0;
  while (i < text.size() && is_blank(text[i])) i++;
  *sign_offset = i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  size_t first = i;
  while (i < text.size() && is_digit(text[i])) i++;
  if (i == first) return false;
  size_t last = i;
  while (i < text.size() && is_blank(text[i])) i++;
  if (i != text.size()) return false;
  *value = slow_from_digits(text.substr(first, last - first));
  value->negative = negative;
  // For "-0" the sign was just set on an empty vector; trimming again clears it, so "-0" compares
  // equal to "0".
  trim(value);
  return true;
}

int slow_compare(const slow_integer& a, const slow_integer& b) {
  if (a.negative != b.negative) return a.negative ? -1 : 1;
  int magnitude = compare_magnitudes(a, b);
  return a.negative ? -magnitude : magnitude;
}

slow_integer slow_successor(const slow_integer& value) {
  slow_integer next = value;
  if (next.negative) {
    // -n + 1 = -(n - 1)
    for (int& d : next.digits) {
      if (d > 0) {
        d--;
        break;
      }
      // A zero borrows from the next digit: -10 becomes 9 then 0, trimmed to -9. For -1 the trim
      // leaves plain zero.
      d = 9;
    }
    trim(&next);
    return next;
  }
  int carry = 1;
  for (int& d : next.digits) {
    d += carry;
    carry = d / 10;
    d %= 10;
    if (!carry) break;
  }
  // 99 turns into two zeros and the carry adds the 1 of 100. Zero has no digits, so its carry
  // alone makes 1.
  if (carry) next.digits.push_back(carry);
  return next;
}

std::string slow_text(const slow_integer& value) {
  if (value.digits.empty()) return "0";
  std::string text = value.negative ? "-" : "";
  for (size_t i = value.digits.size(); i-- > 0;)
    text.push_back(static_cast<char>('0' + value.digits[i]));
  return text;
}
