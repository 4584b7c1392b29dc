// SPDX-License-Identifier: MIT
// Output capture through temporary files: unlike pipes they cannot fill up
// and block the writer while nobody reads.
#include "tests/support/output_capture.h"

#include <grp.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The text was written through a duplicated descriptor, which shares its file offset with this
// stream. The offset therefore stands after the last byte written, and without the rewind nothing
// would be read.
std::string read_all(FILE* file) {
  std::string text;
  fflush(file);
  rewind(file);
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  return text;
}

FILE* temporary_file() {
  FILE* file = tmpfile();
  if (!file) abort();
  return file;
}

// Exit statuses of a child that could not set itself up.
constexpr int cannot_drop_privileges = 120;
// A body that itself returns 120 or 121 cannot be told apart from a failed set-up.
constexpr int cannot_change_directory = 121;

}  // namespace

captured_output capture_output(const std::function<void()>& body) {
  FILE* out = temporary_file();
  FILE* err = temporary_file();
  // Text buffered before the capture must leave now, or it would end up in the temporary file.
  fflush(stdout);
  fflush(stderr);
  int saved_out = dup(1);
  int saved_err = dup(2);
  dup2(fileno(out), 1);
  dup2(fileno(err), 2);
  body();
  // The body's buffered text has to be flushed while 1 and 2 still lead to the temporary files;
  // after the restore it would reach the real output.
  fflush(stdout);
  fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  captured_output result{read_all(out), read_all(err)};
  fclose(out);
  fclose(err);
  return result;
}

bool can_drop_privileges() { return geteuid() == 0; }

child_output run_in_child(const std::function<int()>& body, child_user user, const std::string& cwd,
                          int timeout_seconds) {
  child_output result;
  FILE* out = temporary_file();
  FILE* err = temporary_file();
  // The fork copies unflushed stdio buffers, and the child's own flush would then write the
  // parent's earlier text into the capture.
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) {
    result.err = "cannot fork";
  } else if (pid == 0) {
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    alarm(static_cast<unsigned>(timeout_seconds));
    // Groups go first, since after setuid the process may no longer change them. The drop also
    // precedes chdir, so a cwd closed to uid 65534 ends the child with status 121.
    if (user == child_user::unprivileged && can_drop_privileges() &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(cannot_drop_privileges);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(cannot_change_directory);
    int status = body();
    fflush(stdout);
    fflush(stderr);
    // _exit skips the exit handlers and static destructors inherited from the test process, which
    // is why stdio is flushed by hand above.
    _exit(status);
  } else {
    int wait_status = 0;
    pid_t done;
    while ((done = waitpid(pid, &wait_status, 0)) < 0 && errno == EINTR) {
    }
    // Only the low eight bits of the body's result arrive: 256 is seen as 0. A child ended by the
    // alarm keeps status -1 and has SIGALRM in signal.
    if (done == pid && WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
    if (done == pid && WIFSIGNALED(wait_status)) result.signal = WTERMSIG(wait_status);
    result.out = read_all(out);
    result.err = done == pid ? read_all(err) : "cannot wait for the child";
  }
  fclose(out);
  fclose(err);
  return result;
}
