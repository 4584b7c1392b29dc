// SPDX-License-Identifier: MIT
// Shared by the black-box tests of the test program: run it as "test" with
// given arguments in the C locale, and check tables of expected outcomes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process_runner.h"

struct expected_run {
  std::vector<std::string> args;
  int status;
  std::string err;  // the full diagnostic line, or empty
};

// A run of test (argv[0] "test") with the given arguments, in cwd.
inline run_spec test_spec(const std::vector<std::string>& args, const std::string& cwd = {}) {
  run_spec spec;
  spec.program = TEST_PROGRAM;
  spec.argv = concat({"test"}, args);
  spec.cwd = cwd;
  return spec;
}

inline run_result run_test(const std::vector<std::string>& args, const std::string& cwd = {}) {
  return run_process(test_spec(args, cwd));
}

inline void check_runs(const std::vector<expected_run>& table, const std::string& cwd = {}) {
  for (const expected_run& c : table) {
    run_result r = run_test(c.args, cwd);
    EXPECT_EQ(r.status, c.status) << describe_args(c.args) << "\n" << r.err;
    EXPECT_EQ(r.err, c.err) << describe_args(c.args);
    EXPECT_EQ(r.out, "") << describe_args(c.args);
  }
}
