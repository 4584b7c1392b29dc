// SPDX-License-Identifier: MIT
// The throwing syntax-error exit and the argument set-up around it.
#include "fuzz/test_evaluation.h"

#include <errno.h>
#include <locale.h>

#include "fuzz/harness.h"
#include "lib/i18n.h"
#include "lib/program.h"
#include "lib/quote.h"
#include "src/test/arguments.h"
#include "src/test/grammar.h"

namespace {

// Runs one step of test's evaluation on an argument vector and turns the outcome into a status and
// the captured standard error. prepare_test_evaluation has to run first, because it installs the
// exit whose exception evaluate catches. The step receives its arguments through the globals
// arg_list, arg_count and arg_pos, so evaluations must not overlap.
struct syntax_error_exit_thrown {
  int status;
};

void throw_syntax_error_exit(int status) { throw syntax_error_exit_thrown{status}; }

}  // namespace

void prepare_test_evaluation() {
  init_program_name("test");
  setlocale(LC_ALL, "C");
  failure_status = test_error;
  syntax_error_exit = throw_syntax_error_exit;
}

evaluation evaluate(const std::vector<std::string>& argv, bool (*step)()) {
  std::vector<char*> pointers;
  for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  arg_list = pointers.data();
  arg_count = static_cast<int>(argv.size());
  arg_pos = 1;
  stderr_capture capture;
  evaluation result;
  try {
    result.status = step() ? test_true : test_false;
  } catch (const syntax_error_exit_thrown& thrown) {
    result.status = thrown.status;
  }
  result.diagnostics = capture.text();
  // The pointer array dies on return, so the global must not keep its address; arg_pos stays
  // readable for callers.
  arg_list = nullptr;
  return result;
}

bool evaluate_whole_expression() {
  if (arg_count < 2) return false;
  bool value = posixtest(arg_count - 1);
  if (arg_pos != arg_count)
    report_syntax_error(_("extra argument %s"), quote_locale(arg_list[arg_pos]));
  return value;
}

bool is_one_diagnostic_line(const std::string& diagnostics) {
  // The first newline must also be the last character, which rules out a second line.
  size_t newline = diagnostics.find('\n');
  return diagnostics.compare(0, 6, "test: ") == 0 && newline == diagnostics.size() - 1 &&
         diagnostics.size() > 7;
}
