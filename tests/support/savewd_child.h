// Running a piece of a unit test in a forked child, optionally as the
// unprivileged user 65534, so that it may change directory, be denied
// permissions that root would have, or end by a signal without disturbing
// the test process.
#pragma once

#include <functional>
#include <string>

// Forks; the child drops to uid and gid 65534 when as_nobody is set and the
// test runs as root, changes to cwd when it is not empty, and ends with the
// body's result as exit status (an alarm ends a child that hangs).  Returns
// the child's raw wait status.
int run_in_child(const std::function<int()>& body, bool as_nobody, const std::string& cwd = "",
                 int timeout_seconds = 10);

// True when the test runs as root and can therefore drop to 65534.
bool can_drop_privileges();
