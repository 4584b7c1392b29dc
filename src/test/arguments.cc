// SPDX-License-Identifier: MIT
// The shared argument cursor and the syntax errors, which always end test
// with status 2 after one diagnostic line.
#include "src/test/arguments.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "lib/format.h"
#include "lib/i18n.h"
#include "lib/quote.h"

char** arg_list = nullptr;
int arg_count = 0;
int arg_pos = 1;
void (*syntax_error_exit)(int status) = nullptr;

void report_syntax_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  report_formatted_error_v(0, format, args);
  va_end(args);
  if (syntax_error_exit != nullptr) syntax_error_exit(test_error);
  exit(test_error);
}

void fail_missing_argument() {
  // Scripts match this text, so it names the command line's last argument
  // rather than the place where the parser ran out.
  report_syntax_error(_("missing argument after %s"), quote_locale(arg_list[arg_count - 1]));
}

bool argument_is(int index, const char* token) {
  return index < arg_count && strcmp(arg_list[index], token) == 0;
}
