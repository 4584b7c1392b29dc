// SPDX-License-Identifier: MIT
// Running the strip program on a new file.  The program is outside this
// system: it is found through PATH, gets the file name as its only argument,
// and only its exit status counts.  It runs inside the private directory
// that holds the file, on "./NAME", so no name that another user can change
// leads it anywhere else.
#include <errno.h>
#include <error.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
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

// A candidate program file: an executable non-directory.
bool is_runnable(const char* name, bool* seen) {
  struct stat status;
  if (stat(name, &status) != 0 || S_ISDIR(status.st_mode)) return false;
  *seen = true;
  return access(name, X_OK) == 0;
}

// The program as the starting directory sees it: a name with a slash as it
// is, any other through PATH (an empty entry is the starting directory).
// Null with errno when there is none.
char* find_program(const char* program) {
  if (strchr(program, '/') != nullptr) return checked_strdup(program);
  const char* path = getenv("PATH");
  if (path == nullptr) path = "/bin:/usr/bin";
  bool seen = false;
  for (const char* entry = path;; entry++) {
    const char* end = strchrnul(entry, ':');
    char* directory = static_cast<char*>(checked_alloc(static_cast<size_t>(end - entry) + 2));
    memcpy(directory, entry, static_cast<size_t>(end - entry));
    directory[end - entry] = '\0';
    if (end == entry) strcpy(directory, ".");
    char* candidate = join_names(directory, program, nullptr);
    free(directory);
    if (candidate == nullptr) die_memory_exhausted();
    if (is_runnable(candidate, &seen)) return candidate;
    free(candidate);
    entry = end;
    if (*entry == '\0') break;
  }
  errno = seen ? EACCES : ENOENT;
  return nullptr;
}

// A relative name stops meaning the same file once the child has entered
// the private directory.
char* from_starting_directory(char* program) {
  if (program[0] == '/') return program;
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) return nullptr;
  char* absolute = join_names(cwd, program, nullptr);
  if (absolute == nullptr) die_memory_exhausted();
  free(cwd);
  free(program);
  return absolute;
}

// The child's side.  "./" keeps a name starting with "-" from reading as an
// option.
[[noreturn]] void run_strip_program(int work_dir_fd, const char* file_name) {
  char* program = find_program(strip_command);
  if (program != nullptr) program = from_starting_directory(program);
  char* name = join_names(".", file_name, nullptr);
  if (name == nullptr) die_memory_exhausted();
  if (program != nullptr && fchdir(work_dir_fd) == 0)
    execlp(program, strip_command, name, static_cast<char*>(nullptr));
  error(0, errno, _("cannot run %s"), quote_name_always(strip_command));
  // The parent's buffered output and at-exit work are its own: leave
  // without running them a second time.
  _exit(EXIT_FAILURE);
}

}  // namespace

bool strip_installed_file(int work_dir_fd, const char* file_name) {
  // Output buffered so far must not be written again by the child.
  fflush(stdout);
  pid_t pid = fork();
  if (pid < 0) {
    error(0, errno, _("fork system call failed"));
    return false;
  }
  if (pid == 0) run_strip_program(work_dir_fd, file_name);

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
