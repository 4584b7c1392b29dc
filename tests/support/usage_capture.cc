// Output capture through temporary files: unlike pipes they cannot fill up
// and block the writer while nobody reads.
#include "tests/support/usage_capture.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Captures output by pointing descriptors at temporary files and reading those back once body has
// finished. capture_output redirects within this process and then restores the descriptor, while
// run_capturing forks and waits.
std::string read_all(FILE* file) {
  std::string text;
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

}  // namespace

std::string capture_output(int fd, const std::function<void()>& body) {
  FILE* sink = temporary_file();
  // Text already buffered would otherwise end up in the capture.
  fflush(stdout);
  fflush(stderr);
  int saved = dup(fd);
  dup2(fileno(sink), fd);
  body();
  fflush(stdout);
  fflush(stderr);
  dup2(saved, fd);
  close(saved);
  std::string text = read_all(sink);
  fclose(sink);
  return text;
}

child_output run_capturing(const std::function<void()>& body) {
  FILE* out = temporary_file();
  FILE* err = temporary_file();
  // Unflushed text would be duplicated into the child and show up in its captured output.
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) abort();
  if (pid == 0) {
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    // A body that hangs is killed by SIGALRM after ten seconds, giving status -1.
    alarm(10);
    body();
    fflush(stdout);
    fflush(stderr);
    // Skips the exit handlers inherited from the parent, and stdio's flushing too, hence the
    // explicit flushes.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  child_output result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = read_all(out);
  result.err = read_all(err);
  fclose(out);
  fclose(err);
  return result;
}
