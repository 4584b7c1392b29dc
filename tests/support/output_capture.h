// SPDX-License-Identifier: MIT
// Running a piece of a unit test with what it writes to standard output and
// standard error captured: in the test process itself, or in a forked child
// for code that ends the process, changes its directory or must be denied
// what root may do.  (A child that needs a test double preloaded is a fresh
// run of the test program instead: see child_test.h.)
#pragma once

#include <functional>
#include <string>

struct captured_output {
  std::string out;
  std::string err;
};

// Runs body with descriptors 1 and 2 sent to temporary files, flushing stdio
// around it, and returns what was written there.
captured_output capture_output(const std::function<void()>& body);

// Who the child runs as: the test's own user, or uid and gid 65534 when the
// test runs as root (otherwise its own user, whom permissions bind anyway).
enum class child_user { same, unprivileged };

struct child_output {
  int status = -1;  // the exit status, or -1 when the child did not exit
  int signal = 0;   // the signal that ended the child, or 0
  std::string out;
  std::string err;
};

// Forks; the child becomes user, changes to cwd when it is not empty, runs
// body with its standard output and standard error captured and exits with
// body's result. An alarm ends a child that hangs.
child_output run_in_child(const std::function<int()>& body, child_user user = child_user::same,
                          const std::string& cwd = "", int timeout_seconds = 10);

// True when the test runs as root and its children can therefore drop to
// uid 65534.
bool can_drop_privileges();
