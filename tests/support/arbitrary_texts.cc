// SPDX-License-Identifier: MIT
// The texts of arbitrary_texts.h.
#include "tests/support/arbitrary_texts.h"

#include <random>

// Exhausts the short texts before drawing random ones, handing each to check as it is made.
void for_each_arbitrary_text(const std::string& alphabet, unsigned seed, size_t length_limit,
                             const std::function<void(const std::string&)>& check, int count) {
  // Starting at 1 leaves out NUL: 255 one-byte texts and 255 * 255 = 65025 two-byte ones.
  for (int a = 1; a < 256; a++) {
    check(std::string(1, static_cast<char>(a)));
    for (int b = 1; b < 256; b++) check(std::string{static_cast<char>(a), static_cast<char>(b)});
  }
  std::mt19937 random(seed);
  for (int i = 0; i < count; i++) {
    std::string text;
    // Ranges from 0 to length_limit - 1, so empty texts occur; length_limit must not be 0.
    size_t length = random() % length_limit;
    for (size_t j = 0; j < length; j++) text += alphabet[random() % alphabet.size()];
    check(text);
  }
}
