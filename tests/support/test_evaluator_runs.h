// Shared by the black-box tests of the test program: run it as "test" with
// given arguments in the C locale, and check tables of expected outcomes.
// Header-only, since the program's path is a definition of each test binary.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/process_runner.h"

struct expected_run {
  std::vector<std::string> args;
  int status;
  std::string err;  // the full diagnostic line, or empty
};

inline run_result run_test(const std::vector<std::string>& args, const std::string& cwd = {}) {
  run_spec spec;
  spec.program = TEST_PROGRAM;
  spec.argv.push_back("test");
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.cwd = cwd;
  return run_process(spec);
}

inline void check_runs(const std::vector<expected_run>& table, const std::string& cwd = {}) {
  for (const expected_run& c : table) {
    run_result r = run_test(c.args, cwd);
    EXPECT_EQ(r.status, c.status) << describe_args(c.args) << "\n" << r.err;
    EXPECT_EQ(r.err, c.err) << describe_args(c.args);
    EXPECT_EQ(r.out, "") << describe_args(c.args);
  }
}

// What run_process cannot do: start test with a given descriptor (a
// terminal, say) as standard input. Standard output is /dev/null; standard
// error is captured.
struct raw_run {
  int wait_status = -1;
  std::string err;
};

inline raw_run run_test_raw(std::vector<const char*> argv, int stdin_fd = -1) {
  raw_run result;
  int err_pipe[2];
  if (pipe2(err_pipe, O_CLOEXEC) != 0) return result;
  argv.push_back(nullptr);
  const char* envp[] = {"LC_ALL=C", nullptr};
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    dup2(stdin_fd >= 0 ? stdin_fd : null_fd, 0);
    dup2(null_fd, 1);
    dup2(err_pipe[1], 2);
    execve(TEST_PROGRAM, const_cast<char**>(argv.data()), const_cast<char**>(envp));
    _exit(127);
  }
  close(err_pipe[1]);
  if (pid < 0) {
    // No child: a later waitpid would wait for nothing of ours.
    close(err_pipe[0]);
    return result;
  }
  char buffer[4096];
  ssize_t n;
  while ((n = read(err_pipe[0], buffer, sizeof buffer)) > 0)
    result.err.append(buffer, static_cast<size_t>(n));
  close(err_pipe[0]);
  waitpid(pid, &result.wait_status, 0);
  return result;
}
