// SPDX-License-Identifier: MIT
// How test starts and ends: the diagnostic prefix taken from argv[0], the
// abort on a null argv[0], and an exit status that a closed or full
// standard output never changes, since test writes nothing there.
#include <gtest/gtest.h>

#include <signal.h>

#include "tests/support/test_evaluator_runs.h"

namespace {

TEST(TestStartup, NullArgvZeroAborts) {
  // Current kernels turn an empty argument vector into {""}, so the null
  // argv[0] is handed to main by a preloaded double.
  run_spec spec = test_spec({"x"});
  preload_double(spec.env, "null_argv_zero");
  run_result r = run_process(spec);
  EXPECT_EQ(r.signal, SIGABRT) << r.status;
  EXPECT_EQ(r.err, "A NULL argv[0] was passed through an exec system call.\n");
  EXPECT_EQ(r.err.size(), 55u);
  EXPECT_EQ(r.out, "");
}

TEST(TestStartup, DiagnosticPrefixFromArgvZero) {
  struct case_ {
    const char* argv0;
    const char* prefix;
  };
  const case_ cases[] = {
      {"/x/.libs/lt-test", "test"},
      {"/x/.libs/test", "test"},
      {"/usr/local/bin/test", "/usr/local/bin/test"},
      {".libs/lt-test", ".libs/lt-test"},
      {"lt-test", "lt-test"},
  };
  for (const case_& c : cases) {
    run_spec spec = test_spec({"a", "b"});
    spec.argv[0] = c.argv0;
    run_result r = run_process(spec);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string(c.prefix) + ": missing argument after 'b'\n") << c.argv0;
  }
}

TEST(TestStartup, LostStandardOutputLeavesStatusAlone) {
  const expected_run cases[] = {
      {{"x"}, 0, ""},
      {{""}, 1, ""},
      {{}, 1, ""},
      {{"a", "b"}, 2, "test: missing argument after 'b'\n"},
  };
  for (stream_setup out : {stream_setup::closed, stream_setup::dev_full}) {
    for (const expected_run& c : cases) {
      run_spec spec = test_spec(c.args);
      spec.out = out;
      run_result r = run_process(spec);
      EXPECT_EQ(r.status, c.status) << describe_args(c.args);
      EXPECT_EQ(r.err, c.err) << describe_args(c.args);
    }
  }
}

}  // namespace
