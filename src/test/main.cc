// SPDX-License-Identifier: MIT
// test: evaluates the conditional expression made of its arguments and
// reports the result only through its exit status: 0 true, 1 false or no
// expression, 2 for any syntax or operand error. It has no options.
#include "lib/close_streams.h"
#include "lib/i18n.h"
#include "lib/program.h"
#include "lib/quote.h"
#include "src/test/arguments.h"
#include "src/test/grammar.h"

int main(int argc, char** argv) {
  start_program(argv[0], test_error, close_output_streams);
  arg_list = argv;
  arg_count = argc;
  arg_pos = 1;
  if (argc < 2) return test_false;
  bool value = posixtest(argc - 1);
  if (arg_pos != argc) report_syntax_error(_("extra argument %s"), quote_locale(arg_list[arg_pos]));
  return value ? test_true : test_false;
}
