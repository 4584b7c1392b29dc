// SPDX-License-Identifier: MIT
// test's integers: validating an operand, comparing two of any length, and
// the "-l" length form on either side of the six integer operators.  A slow
// reference reads the operands into digit vectors and orders them by
// subtracting; the primary must give its answer, or fail with "invalid
// integer" naming the left operand first, exactly when the reference does.
// Fields: left operand, right operand, and a byte choosing the operator and
// where "-l" stands.
#include <string.h>

#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "fuzz/slow_decimal.h"
#include "fuzz/test_evaluation.h"
#include "lib/quote.h"
#include "src/test/arguments.h"
#include "src/test/integers.h"
#include "src/test/primaries.h"

namespace {

const char* const operators[] = {"-eq", "-ne", "-lt", "-le", "-gt", "-ge"};

bool holds(const char* op, int order) {
  if (strcmp(op, "-eq") == 0) return order == 0;
  if (strcmp(op, "-ne") == 0) return order != 0;
  if (strcmp(op, "-lt") == 0) return order < 0;
  if (strcmp(op, "-le") == 0) return order <= 0;
  if (strcmp(op, "-gt") == 0) return order > 0;
  return order >= 0;
}

// The operand a side stands for: its length when written with "-l".
bool reference_side(const std::string& text, bool is_length, slow_integer* value) {
  size_t offset;
  if (is_length) return slow_read_operand(std::to_string(text.size()), value, &offset);
  return slow_read_operand(text, value, &offset);
}

std::string invalid_integer_line(const std::string& text) {
  return std::string("test: invalid integer ") + quote_locale(text.c_str()) + "\n";
}

const char* parsed;
const char* parse_input;
bool parse_step() {
  parsed = parse_integer_arg(parse_input);
  return true;
}

bool left_length_step() { return binary_operator(true); }
bool plain_step() { return binary_operator(false); }

void check_parse(const std::string& text) {
  slow_integer value;
  size_t offset;
  bool valid = slow_read_operand(text, &value, &offset);
  parse_input = text.c_str();
  evaluation e = evaluate({"test"}, parse_step);
  if (!valid) {
    FUZZ_CHECK(e.status == test_error);
    FUZZ_CHECK(e.diagnostics == invalid_integer_line(text));
    return;
  }
  FUZZ_CHECK(e.status == test_true && e.diagnostics.empty());
  if (text[offset] == '+') offset++;
  FUZZ_CHECK(parsed == text.c_str() + offset);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  prepare_test_evaluation();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> fields = split_fields(data, size);
  fields.resize(3);
  const std::string& left = fields[0];
  const std::string& right = fields[1];
  unsigned char choice = fields[2].empty() ? 0 : static_cast<unsigned char>(fields[2][0]);
  const char* op = operators[choice % 6];
  bool left_length = (choice / 6) & 1;
  bool right_length = (choice / 12) & 1;

  check_parse(left);
  check_parse(right);
  char buffer[length_text_size];
  FUZZ_CHECK(length_text(left.c_str(), buffer) == buffer);
  FUZZ_CHECK(std::string(buffer) == std::to_string(left.size()));

  slow_integer a, b;
  bool left_valid = reference_side(left, left_length, &a);
  bool right_valid = reference_side(right, right_length, &b);

  std::vector<std::string> argv = {"test"};
  if (left_length) argv.push_back("-l");
  argv.push_back(left);
  argv.push_back(op);
  if (right_length) argv.push_back("-l");
  argv.push_back(right);
  evaluation e = evaluate(argv, left_length ? left_length_step : plain_step);
  if (!left_valid) {
    FUZZ_CHECK(e.status == test_error && e.diagnostics == invalid_integer_line(left));
  } else if (!right_valid) {
    FUZZ_CHECK(e.status == test_error && e.diagnostics == invalid_integer_line(right));
  } else {
    FUZZ_CHECK(e.diagnostics.empty());
    FUZZ_CHECK(e.status == (holds(op, slow_compare(a, b)) ? test_true : test_false));
    FUZZ_CHECK(arg_pos == static_cast<int>(argv.size()));
  }
  return 0;
}
