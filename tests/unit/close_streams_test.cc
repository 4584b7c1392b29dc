// The at-exit handlers: lost output becomes "write error" and the failure
// status; standard input is left at the offset the program consumed.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "lib/close_streams.h"
#include "lib/program.h"
#include "tests/support/scratch.h"

namespace {

enum class out_to { pipe, full, closed };

struct child_result {
  int status;
  std::string err;
};

// Forks a child whose standard output goes where asked and whose standard
// input is `in_fd` (-1: closed); it registers `handler`, runs `body` and exits 0.
child_result run_child(void (*handler)(), out_to out, int in_fd, void (*body)()) {
  int p[2];
  if (pipe(p) != 0) return {-1, ""};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(p[1], 2);
    close(p[0]);
    close(p[1]);
    if (out == out_to::full) {
      int fd = open("/dev/full", O_WRONLY);
      dup2(fd, 1);
      close(fd);
    } else if (out == out_to::closed) {
      close(1);
    } else {
      int fd = open("/dev/null", O_WRONLY);
      dup2(fd, 1);
      close(fd);
    }
    if (in_fd >= 0) {
      dup2(in_fd, 0);
    } else {
      close(0);
    }
    init_program_name("prog");
    failure_status = 1;
    atexit(handler);
    body();
    exit(0);
  }
  close(p[1]);
  std::string err;
  char buf[512];
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0) err.append(buf, static_cast<size_t>(n));
  close(p[0]);
  int status;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), err};
}

TEST(CloseOutputStreams, LostOutputIsAWriteError) {
  auto r = run_child(close_output_streams, out_to::full, -1, [] { printf("hello\n"); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "prog: write error: No space left on device\n");
}

TEST(CloseOutputStreams, EarlierWriteErrorIsReportedWithoutSystemText) {
  auto r = run_child(close_output_streams, out_to::full, -1, [] {
    printf("hello\n");
    fflush(stdout);  // the error indicator is now set and nothing is pending
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "prog: write error\n");
}

TEST(CloseOutputStreams, ClosedOrFullOutputNeverWrittenIsFine) {
  for (out_to out : {out_to::closed, out_to::full}) {
    auto r = run_child(close_output_streams, out, -1, [] {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
}

TEST(CloseInputAndOutputStreams, ClosedInputIsNotAFailure) {
  auto r = run_child(close_input_and_output_streams, out_to::pipe, -1, [] {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST(CloseInputAndOutputStreams, InputOffsetIsWhatWasConsumed) {
  scratch_dir dir;
  write_file(dir / "in", "abcdefgh\n");
  int fd = open((dir / "in").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The child shares the open file description, so its offset shows here.
  auto r = run_child(close_input_and_output_streams, out_to::pipe, fd, [] {
    (void)getchar();
    (void)getchar();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 2);
  close(fd);
}

TEST(CloseInputAndOutputStreams, UnreadPipeInputIsNotAFailure) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(write(p[1], "xyz", 3), 3);
  close(p[1]);
  auto r = run_child(close_input_and_output_streams, out_to::pipe, p[0], [] { (void)getchar(); });
  close(p[0]);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST(CloseInputAndOutputStreams, OutputFailureStillReported) {
  auto r = run_child(close_input_and_output_streams, out_to::full, -1, [] { printf("x"); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "prog: write error: No space left on device\n");
}

}  // namespace
