// SPDX-License-Identifier: MIT
// Integer comparisons of any length as decimal texts, with signs, leading
// zeros and surrounding blanks, the "-l STRING" length operands, and the
// "invalid integer" message.
#include <gtest/gtest.h>

#include "tests/support/test_evaluator_runs.h"

namespace {

std::string invalid(const std::string& quoted) { return "test: invalid integer " + quoted + "\n"; }

TEST(TestIntegers, CompareByValueWithoutRangeLimit) {
  check_runs({
      {{"10", "-gt", "9"}, 0, ""},
      {{"9", "-gt", "10"}, 1, ""},
      {{"99999999999999999999999", "-gt", "99999999999999999999998"}, 0, ""},
      {{"99999999999999999999998", "-gt", "99999999999999999999999"}, 1, ""},
      {{"18446744073709551616", "-gt", "18446744073709551615"}, 0, ""},
      {{"-18446744073709551616", "-lt", "-18446744073709551615"}, 0, ""},
      {{"-99999999999999999999999", "-lt", "1"}, 0, ""},
      {{"1", "-lt", "-99999999999999999999999"}, 1, ""},
      {{"-5", "-lt", "-4"}, 0, ""},
      {{"-10", "-lt", "-9"}, 0, ""},
      {{"-9", "-lt", "-10"}, 1, ""},
      {{"-1", "-lt", "-0"}, 0, ""},
      // Zeros: signs and leading zeros do not count.
      {{"-0", "-eq", "0"}, 0, ""},
      {{"000", "-eq", "-0"}, 0, ""},
      {{"-000", "-lt", "0"}, 1, ""},
      {{"007", "-eq", "7"}, 0, ""},
      {{"-00012345678901234567890", "-eq", "-12345678901234567890"}, 0, ""},
      {{"+5", "-eq", "5"}, 0, ""},
      {{"+0", "-eq", "-0"}, 0, ""},
      // Blanks around the number, and between blanks and sign.
      {{" 5 ", "-eq", "5"}, 0, ""},
      {{"\t5\t", "-eq", " 5"}, 0, ""},
      {{"  -5", "-eq", "-5  "}, 0, ""},
      // Every operator, on both sides of its boundary.
      {{"1", "-ne", "2"}, 0, ""},
      {{"2", "-ne", "2"}, 1, ""},
      {{"2", "-le", "2"}, 0, ""},
      {{"3", "-le", "2"}, 1, ""},
      {{"3", "-ge", "3"}, 0, ""},
      {{"2", "-ge", "3"}, 1, ""},
      {{"2", "-lt", "2"}, 1, ""},
      {{"2", "-gt", "2"}, 1, ""},
      {{"2", "-eq", "3"}, 1, ""},
  });
}

TEST(TestIntegers, MalformedOperands) {
  check_runs({
      {{"5x", "-eq", "5"}, 2, invalid("'5x'")},
      {{"-", "-eq", "0"}, 2, invalid("'-'")},
      {{"", "-eq", "0"}, 2, invalid("''")},
      {{" ", "-eq", "0"}, 2, invalid("' '")},
      {{"1.0", "-eq", "1"}, 2, invalid("'1.0'")},
      {{"+-5", "-eq", "5"}, 2, invalid("'+-5'")},
      {{"- 5", "-eq", "5"}, 2, invalid("'- 5'")},
      {{"0x10", "-eq", "16"}, 2, invalid("'0x10'")},
      {{"5", "-eq", "1 2"}, 2, invalid("'1 2'")},
      {{"5", "-lt", "5\n"}, 2, invalid("'5\\n'")},
      // The left operand is checked first.
      {{"a", "-eq", "b"}, 2, invalid("'a'")},
  });
}

TEST(TestIntegers, LengthOperands) {
  check_runs({
      {{"-l", "abc", "-eq", "3"}, 0, ""},
      {{"-l", "", "-eq", "0"}, 0, ""},
      {{"-l", "", "-eq", "-0"}, 0, ""},
      {{"3", "-eq", "-l", "xyz"}, 0, ""},
      {{"-l", "abc", "-lt", "-l", "wxyz"}, 0, ""},
      {{"-l", "abc", "-eq", "-l", "xyz"}, 0, ""},
      // Lengths count bytes: one two-byte UTF-8 character.
      {{"-l", "\xc3\xa9", "-eq", "2"}, 0, ""},
      {{"-l", std::string(1000, 'x'), "-eq", "1000"}, 0, ""},
      {{"-l", "abc", "-gt", "2", "-a", "x"}, 0, ""},
      {{"x", "-a", "-l", "abc", "-ne", "3"}, 1, ""},
      {{"abc", "-eq", "-l", "xyz"}, 2, invalid("'abc'")},
      {{"-l", "a", "-eq", "x"}, 2, invalid("'x'")},
      // Three arguments leave no room for the right-hand form.
      {{"3", "-eq", "-l"}, 2, invalid("'-l'")},
      // String operators ignore "-l" on either side and compare the strings.
      {{"-l", "a", "=", "a"}, 0, ""},
      {{"a", "=", "-l", "a"}, 0, ""},
      {{"a", "!=", "-l", "a"}, 1, ""},
      {{"a", "=", "-l", "a", "-a", ""}, 1, ""},
      // File comparisons refuse lengths before examining any file.
      {{"-l", "a", "-nt", "b"}, 2, "test: -nt does not accept -l\n"},
      {{"a", "-ot", "-l", "b"}, 2, "test: -ot does not accept -l\n"},
      {{"-l", "a", "-ef", "-l", "b"}, 2, "test: -ef does not accept -l\n"},
  });
}

}  // namespace
