// SPDX-License-Identifier: MIT
// The child runs of child_test.h.
#include "tests/support/child_test.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// Set in the child's environment; its presence is what the child checks.
const char child_marker[] = "QUENLO_CHILD_TEST";

}  // namespace

run_result run_child_test(const std::string& test_name, const std::string& double_name,
                          const std::vector<std::pair<std::string, std::string>>& env,
                          const std::string& cwd) {
  char self[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  // readlink writes no terminator, hence the byte held back above; a failed call leaves an empty
  // path.
  self[length < 0 ? 0 : length] = '\0';
  run_spec spec;
  spec.program = self;
  // The filter alone would not run a DISABLED_ test, so the flag must go with it.
  spec.argv = {self, "--gtest_also_run_disabled_tests", "--gtest_filter=" + test_name};
  spec.cwd = cwd;
  preload_double(spec.env, double_name);
  set_env(spec.env, child_marker, "1");
  for (const auto& [name, value] : env) set_env(spec.env, name, value);
  return run_process(spec);
}

bool child_test_passed(const run_result& child) {
  // Status 0 is not enough: gtest also exits with 0 when the filter matches nothing or the test
  // skips itself, but then the summary counts 0 tests.
  return child.status == 0 && child.out.find("[  PASSED  ] 1 test.") != std::string::npos;
}

// Only the variable's presence counts, not its value.
bool running_as_child_test() { return getenv(child_marker) != nullptr; }
