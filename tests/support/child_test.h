// SPDX-License-Identifier: MIT
// Tests whose code must run with a test double preloaded: the double has to
// be in place when the program starts, so the test runs this same test
// program again, as a child, for one test of its own.
//
// The child's part is a test named DISABLED_..., so that neither CTest
// (tests/CMakeLists.txt leaves such tests out) nor a plain run of the test
// program runs it by itself. It begins with SKIP_UNLESS_CHILD_TEST(), does
// its calls, and reports through its standard streams, its gtest result and
// files. Its parent, an ordinary test, makes the fixture, starts the child
// with run_child_test and checks what the child reported and the double
// recorded:
//
//   TEST(Relabel, DISABLED_Child) {
//     SKIP_UNLESS_CHILD_TEST();
//     printf("result=%d\n", relabel_file(nullptr, "file"));
//   }
//   TEST(Relabel, KeepsTheType) {
//     run_result r = run_child_test("Relabel.DISABLED_Child", "selinux_double", {}, dir);
//     EXPECT_TRUE(child_test_passed(r)) << r.out;
//   }
//
// A child that only needs another directory, another user or a process of
// its own, and no double, is a forked one: run_in_child in output_capture.h.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/process_runner.h"

// Runs the test test_name ("Suite.DISABLED_Name") of this test program in a
// child with the double DOUBLES_DIR/<double_name>.so preloaded, the given
// variables added to its environment, and cwd (when not empty) as its
// working directory. The child's argv[0] is this program's path.
run_result run_child_test(const std::string& test_name, const std::string& double_name,
                          const std::vector<std::pair<std::string, std::string>>& env,
                          const std::string& cwd = "");

// True when the child ran its one test to the end and gtest passed it.
bool child_test_passed(const run_result& child);

// True in a child started by run_child_test.
bool running_as_child_test();

#define SKIP_UNLESS_CHILD_TEST()                                                    \
  do {                                                                              \
    if (!running_as_child_test()) GTEST_SKIP() << "the child part of another test"; \
  } while (false)
