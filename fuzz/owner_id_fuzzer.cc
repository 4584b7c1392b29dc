// SPDX-License-Identifier: MIT
// Owner and group texts read as numbers: leading white space, no minus
// sign, the automatic base of strtoumax (0x hexadecimal, 0 octal, and 0b
// binary where the C library reads it), nothing after the number, and no
// overflow.  A reference that reads the digits itself must agree.
#include <inttypes.h>
#include <stdlib.h>

#include <string>

#include "fuzz/harness.h"
#include "src/install/options.h"

namespace {

// Whether this C library's strtoumax reads 0b in automatic base.
bool binary_prefix_read;

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool reference_id(const std::string& text, uintmax_t* out) {
  size_t i = 0;
  while (i < text.size() && is_space(text[i])) i++;
  if (i < text.size() && text[i] == '+') i++;
  if (i == text.size()) return false;
  unsigned base = 10;
  if (text[i] == '0' && i + 1 < text.size()) {
    char x = text[i + 1];
    bool hex = (x == 'x' || x == 'X') && i + 2 < text.size() && digit_value(text[i + 2]) < 16;
    bool binary = binary_prefix_read && (x == 'b' || x == 'B') && i + 2 < text.size() &&
                  digit_value(text[i + 2]) < 2;
    if (hex || binary) {
      base = hex ? 16 : 2;
      i += 2;
    } else {
      base = 8;
    }
  }
  size_t first = i;
  uintmax_t value = 0;
  bool overflow = false;
  for (; i < text.size() && digit_value(text[i]) < static_cast<int>(base); i++) {
    unsigned __int128 next = static_cast<unsigned __int128>(value) * base + digit_value(text[i]);
    if (next > UINTMAX_MAX) overflow = true;
    value = static_cast<uintmax_t>(next);
  }
  if (i == first || i != text.size() || overflow) return false;
  *out = value;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char* end;
  (void)strtoumax("0b1", &end, 0);
  binary_prefix_read = *end == '\0';
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = split_text(data, size).text;
  uintmax_t id = 12345;
  uintmax_t expected = 0;
  bool valid = parse_unsigned_id(text.c_str(), &id);
  FUZZ_CHECK(valid == reference_id(text, &expected));
  if (valid)
    FUZZ_CHECK(id == expected);
  else
    FUZZ_CHECK(id == 12345);
  return 0;
}
