// SPDX-License-Identifier: MIT
// Texts of arbitrary bytes for the parsers' robustness tests: every text of
// one and two bytes, then random texts over an alphabet of the notation's
// own characters mixed with stray bytes.
#pragma once

#include <functional>
#include <string>

// Calls check with every text of one and two bytes (no NUL), then with
// count random texts shorter than length_limit drawn from alphabet. The same
// seed gives the same texts.
void for_each_arbitrary_text(const std::string& alphabet, unsigned seed, size_t length_limit,
                             const std::function<void(const std::string&)>& check,
                             int count = 20000);
