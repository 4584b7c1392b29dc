// SPDX-License-Identifier: MIT
// The at-exit handlers: lost output becomes "write error" and the failure
// status; standard input is left at the offset the program consumed.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "lib/close_streams.h"
#include "lib/program.h"
#include "tests/support/output_capture.h"
#include "tests/support/scratch.h"

namespace {

enum class out_to { captured, full, closed };

// Runs body in a child whose standard output goes where asked and whose
// standard input is in_fd (-1: closed), with `handler` registered at exit.
child_output run_child(void (*handler)(), out_to out, int in_fd, void (*body)()) {
  static void (*the_handler)();
  static out_to the_out;
  static int the_in;
  static void (*the_body)();
  the_handler = handler, the_out = out, the_in = in_fd, the_body = body;
  return run_in_child([] {
    if (the_out == out_to::full) {
      int fd = open("/dev/full", O_WRONLY);
      dup2(fd, 1);
      close(fd);
    } else if (the_out == out_to::closed) {
      close(1);
    }
    if (the_in >= 0)
      dup2(the_in, 0);
    else
      close(0);
    init_program_name("prog");
    failure_status = 1;
    atexit(the_handler);
    the_body();
    exit(0);
    return 0;
  });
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
  auto r = run_child(close_input_and_output_streams, out_to::captured, -1, [] {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST(CloseInputAndOutputStreams, InputOffsetIsWhatWasConsumed) {
  scratch_dir dir;
  write_file(dir / "in", "abcdefgh\n");
  int fd = open((dir / "in").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The child shares the open file description, so its offset shows here.
  auto r = run_child(close_input_and_output_streams, out_to::captured, fd, [] {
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
  auto r =
      run_child(close_input_and_output_streams, out_to::captured, p[0], [] { (void)getchar(); });
  close(p[0]);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST(CloseInputAndOutputStreams, FailedInputIsReportedAfterOutputIsClosed) {
  scratch_dir dir;
  int fd = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // Reading a directory fails and sets standard input's error indicator;
  // closing it then succeeds, so no system text follows the message.
  auto r = run_child(close_input_and_output_streams, out_to::captured, fd, [] {
    printf("kept");
    (void)getchar();
  });
  close(fd);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "prog: error closing file\n");
  EXPECT_EQ(r.out, "kept");
}

TEST(CloseInputAndOutputStreams, OutputFailureStillReported) {
  auto r = run_child(close_input_and_output_streams, out_to::full, -1, [] { printf("x"); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "prog: write error: No space left on device\n");
}

}  // namespace
