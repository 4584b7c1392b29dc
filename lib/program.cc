// SPDX-License-Identifier: MIT
// Start-up: the program name as invoked, the locale and message catalogue
// (set up on first need), and the at-exit handler that turns lost output
// into a failure status.
#include "lib/program.h"

#include <errno.h>
#include <error.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lib/alloc.h"
#include "lib/i18n.h"

const char* command_name = nullptr;
int failure_status = 1;

namespace {

// True from start-up until the locale has been set up.
bool locale_pending = false;

// error() prints this instead of its own "NAME: " prefix. It runs after the
// message arguments were evaluated and before the system's error text is
// looked up, and that text is translated too.
void print_diagnostic_prefix() {
  use_locale();
  fprintf(stderr, "%s: ", program_invocation_name);
}

}  // namespace

void defer_locale() { locale_pending = true; }

void use_locale() {
  if (!locale_pending) return;
  locale_pending = false;
  // Reading the locale files sets errno on the way, and callers are often in
  // the middle of reporting one.
  int saved = errno;
  setlocale(LC_ALL, "");
  bindtextdomain(TEXT_DOMAIN, LOCALEDIR);
  textdomain(TEXT_DOMAIN);
  errno = saved;
}

char* translate(const char* msgid) {
  use_locale();
  return dcgettext(TEXT_DOMAIN, msgid, LC_MESSAGES);
}

void init_program_name(const char* argv0) {
  if (argv0 == nullptr) {
    // Not translated: the catalogue is not bound yet.
    static const char message[] = "A NULL argv[0] was passed through an exec system call.\n";
    fwrite(message, 1, sizeof message - 1, stderr);
    abort();
  }
  const char* name = argv0;
  const char* slash = strrchr(argv0, '/');
  const char* base = slash ? slash + 1 : argv0;
  // A program run from a libtool build tree is named by its real name.
  if (slash && base - argv0 >= 7 && strncmp(base - 7, "/.libs/", 7) == 0) {
    name = base;
    if (strncmp(name, "lt-", 3) == 0) {
      name += 3;
      program_invocation_short_name = const_cast<char*>(name);
    }
  }
  command_name = name;
  program_invocation_name = const_cast<char*>(name);
}

void start_program(const char* argv0, int fatal_status, void (*exit_handler)()) {
  init_program_name(argv0);
  defer_locale();
  error_print_progname = print_diagnostic_prefix;
  failure_status = fatal_status;
  route_allocation_failures();
  atexit(exit_handler);
}
