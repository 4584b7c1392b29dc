// SPDX-License-Identifier: MIT
// Integer operands compared as decimal texts: a sign, digits and blanks are
// checked, and two operands are ordered by sign, digit count and digits.
#include "src/test/integers.h"

#include <ctype.h>
#include <string.h>

#include "lib/i18n.h"
#include "lib/quote.h"
#include "src/test/arguments.h"

// ASCII bytes are blank alike in every locale, so only another byte needs
// the locale set up to be classified.
static bool is_blank(char c) {
  auto byte = static_cast<unsigned char>(c);
  if (byte < 0x80) return byte == ' ' || byte == '\t';
  use_locale();
  return isblank(byte) != 0;
}
static bool is_digit(char c) { return c >= '0' && c <= '9'; }

const char* parse_integer_arg(const char* text) {
  const char* p = text;
  while (is_blank(*p)) p++;
  const char* start = p;
  if (*p == '+' || *p == '-') p++;
  const char* digits = p;
  while (is_digit(*p)) p++;
  bool valid = p != digits;
  while (is_blank(*p)) p++;
  if (!valid || *p != '\0') report_syntax_error(_("invalid integer %s"), quote_locale(text));
  return *start == '+' ? start + 1 : start;
}

namespace {

// One side of a comparison: its sign and its digits without leading zeros.
struct decimal {
  bool negative;
  const char* digits;
  size_t count;
};

decimal split_decimal(const char* text) {
  decimal d;
  d.negative = *text == '-';
  if (d.negative) text++;
  while (*text == '0') text++;
  d.digits = text;
  while (is_digit(*text)) text++;
  d.count = static_cast<size_t>(text - d.digits);
  // "-0" and "-000" are zero, not negative.
  if (d.count == 0) d.negative = false;
  return d;
}

}  // namespace

int compare_decimal_strings(const char* a, const char* b) {
  decimal x = split_decimal(a);
  decimal y = split_decimal(b);
  if (x.negative != y.negative) return x.negative ? -1 : 1;
  int magnitude;
  if (x.count != y.count) {
    magnitude = x.count < y.count ? -1 : 1;
  } else {
    int c = memcmp(x.digits, y.digits, x.count);
    magnitude = (c > 0) - (c < 0);
  }
  return x.negative ? -magnitude : magnitude;
}

char* length_text(const char* text, char (&buffer)[length_text_size]) {
  size_t length = strlen(text);
  char* p = buffer + length_text_size - 1;
  *p = '\0';
  do {
    *--p = static_cast<char>('0' + length % 10);
    length /= 10;
  } while (length != 0);
  memmove(buffer, p, static_cast<size_t>(buffer + length_text_size - p));
  return buffer;
}
