// SPDX-License-Identifier: MIT
// Matching keyword arguments against a table of words, and the usage error
// for an argument that names none of them or more than one.
#include "lib/keyword.h"

#include <error.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lib/i18n.h"
#include "lib/program.h"
#include "lib/quote.h"
#include "lib/version.h"

namespace {

// The context in slot 1, between the locale's quotation marks, so that it
// survives the argument's quoting into slot 0.
constexpr quote_settings context_settings = {quote_locale_marks, 0, {}, nullptr, nullptr};

}  // namespace

int match_keyword(const char* argument, const char* const* keywords, const int* values) {
  size_t length = strlen(argument);
  int candidate = keyword_not_found;
  bool ambiguous = false;
  for (int i = 0; keywords[i]; i++) {
    if (strncmp(keywords[i], argument, length) != 0) continue;
    if (strlen(keywords[i]) == length) return i;
    if (candidate == keyword_not_found)
      candidate = i;
    else if (values[i] != values[candidate])
      ambiguous = true;
  }
  return ambiguous ? keyword_ambiguous : candidate;
}

void report_bad_keyword(const char* context, const char* argument, int problem) {
  const char* format = problem == keyword_ambiguous ? _("ambiguous argument %s for %s")
                                                    : _("invalid argument %s for %s");
  error(0, 0, format, quote_n_style(0, quote_locale_marks, argument),
        quote_n_settings(1, context, &context_settings));
}

void list_valid_keywords(const char* const* keywords, const int* values) {
  fputs(_("Valid arguments are:"), stderr);
  int group_start = 0;
  for (int i = 0; keywords[i]; i++) {
    if (i == 0 || values[i] != values[group_start]) {
      fprintf(stderr, "\n  - %s", quote_locale(keywords[i]));
      group_start = i;
    } else {
      fprintf(stderr, ", %s", quote_locale(keywords[i]));
    }
  }
  putc('\n', stderr);
}

int keyword_value_or_die(const char* context, const char* argument, const char* const* keywords,
                         const int* values, usage_fn usage) {
  int index = match_keyword(argument, keywords, values);
  if (index >= 0) return values[index];
  report_bad_keyword(context, argument, index);
  list_valid_keywords(keywords, values);
  if (usage)
    usage(failure_status);
  else
    print_try_help();
  // Without a usage function, or should it return, end as a usage error does.
  exit(failure_status);
}
