// SPDX-License-Identifier: MIT
// Running the strip program on an installed file.  The program is outside
// this system: it is found through PATH, gets the file name as its only
// argument, and only its exit status counts.
#include <errno.h>
#include <error.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lib/alloc.h"
#include "lib/i18n.h"
#include "lib/quote.h"
#include "src/copy/copy_options.h"
#include "src/copy/file_names.h"
#include "src/install/settings.h"
#include "src/install/strip.h"

namespace {

// The child's side: a name starting with "-" would read as an option, so it
// is passed as ./NAME.
[[noreturn]] void run_strip_program(const char* dest_name) {
  const char* name = dest_name;
  if (dest_name[0] == '-') {
    char* safe = join_names(".", dest_name, nullptr);
    if (safe == nullptr) die_memory_exhausted();
    name = safe;
  }
  execlp(strip_command, strip_command, name, static_cast<char*>(nullptr));
  error(0, errno, _("cannot run %s"), quote_name_always(strip_command));
  // The parent's buffered output and at-exit work are its own: leave
  // without running them a second time.
  _exit(EXIT_FAILURE);
}

}  // namespace

bool strip_installed_file(const char* dest_name) {
  // Output buffered so far must not be written again by the child.
  fflush(stdout);
  pid_t pid = fork();
  if (pid < 0) {
    error(0, errno, _("fork system call failed"));
    return false;
  }
  if (pid == 0) run_strip_program(dest_name);

  int status;
  pid_t waited;
  do waited = waitpid(pid, &status, 0);
  while (waited < 0 && errno == EINTR);
  if (waited < 0) {
    error(0, errno, _("waiting for strip"));
    return false;
  }
  // The core-dump bit does not matter; a signal or a nonzero exit does.
  if ((status & 0xff7f) != 0) {
    error(0, 0, _("strip process terminated abnormally"));
    return false;
  }
  return true;
}
