// SPDX-License-Identifier: MIT
// Running a program of a test under strace, so that a chosen system call
// fails (-e inject=...) or is recorded. Header-only: SANITIZED is a
// definition of each test executable.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/process_runner.h"

// strace cannot trace the sanitizer build, and may be missing.
#define SKIP_WITHOUT_STRACE()                                                           \
  do {                                                                                  \
    if (SANITIZED) GTEST_SKIP() << "the sanitizer runtime refuses to run under ptrace"; \
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";              \
  } while (0)

// Turns spec into a run of its program, with its arguments after argv[0],
// under strace with the given options (its own output goes to /dev/null
// unless the options name a file with -o). The program sees its path as
// argv[0].
inline void run_under_strace(run_spec& spec, const std::vector<std::string>& options) {
  std::vector<std::string> argv = {"strace", "-f", "-qq"};
  if (std::find(options.begin(), options.end(), "-o") == options.end()) {
    argv.push_back("-o");
    argv.push_back("/dev/null");
  }
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back("--");
  argv.push_back(spec.program);
  if (!spec.argv.empty()) argv.insert(argv.end(), spec.argv.begin() + 1, spec.argv.end());
  spec.program = "/usr/bin/strace";
  spec.argv = argv;
}
