/*
 * Runs a function in a forked child and hands back the raw wait status, to be read with the wait
 * macros. The child sets its alarm, gives up root if asked, and only then changes directory, so
 * the lowered user's permissions apply there. Exit statuses 120 and 121 mark a failed set-up.
 */
#include "tests/support/savewd_child.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

bool can_drop_privileges() { return geteuid() == 0; }

int run_in_child(const std::function<int()>& body, bool as_nobody, const std::string& cwd,
                 int timeout_seconds) {
  // Otherwise the child would inherit buffered text and write it a second time.
  fflush(nullptr);
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    alarm(static_cast<unsigned>(timeout_seconds));
    if (as_nobody && can_drop_privileges()) {
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(120);
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(121);
    int result = body();
    fflush(nullptr);
    _exit(result);
  }
  int status;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return status;
}
