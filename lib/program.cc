// SPDX-License-Identifier: MIT
// Start-up: the program name as invoked, the locale and message catalogue,
// and the at-exit handler that turns lost output into a failure status.
#include "lib/program.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lib/alloc.h"
#include "lib/i18n.h"

const char* command_name = nullptr;
int failure_status = 1;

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
  setlocale(LC_ALL, "");
  bindtextdomain(TEXT_DOMAIN, LOCALEDIR);
  textdomain(TEXT_DOMAIN);
  failure_status = fatal_status;
  route_allocation_failures();
  atexit(exit_handler);
}
