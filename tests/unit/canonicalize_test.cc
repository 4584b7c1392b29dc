// SPDX-License-Identifier: MIT
// Canonical names for the context lookup: "." and ".." resolved, symbolic
// links followed, missing components kept, link loops cut the same way on
// every call, and walks through too many links failing.
#include "src/context/canonicalize.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/output_capture.h"
#include "tests/support/scratch.h"

namespace {

std::string real_path(const std::string& name) {
  char buffer[PATH_MAX];
  return realpath(name.c_str(), buffer) ? buffer : name;
}

// canonicalize_name against a fixture of existing directories and links,
// from a working directory inside it.
class CanonicalizeName : public ::testing::Test {
 protected:
  void SetUp() override {
    base = real_path(dir.path);
    ASSERT_EQ(mkdir((base + "/real").c_str(), 0755), 0);
    ASSERT_EQ(symlink("real", (base + "/rel").c_str()), 0);
    ASSERT_EQ(symlink((base + "/real").c_str(), (base + "/abs").c_str()), 0);
    ASSERT_EQ(symlink("../real/../real", (base + "/real/up").c_str()), 0);
    ASSERT_EQ(symlink("loop_b", (base + "/loop_a").c_str()), 0);
    ASSERT_EQ(symlink("loop_a", (base + "/loop_b").c_str()), 0);
    ASSERT_EQ(symlink("self", (base + "/self").c_str()), 0);
    // A chain longer than the free expansions, but without a loop: 41
    // links from chain0, one more than a walk may expand.
    for (int i = 0; i <= 40; i++)
      ASSERT_EQ(symlink(i == 40 ? "real" : ("chain" + std::to_string(i + 1)).c_str(),
                        (base + "/chain" + std::to_string(i)).c_str()),
                0);
    ASSERT_EQ(symlink("ever/.", (base + "/ever").c_str()), 0);
    ASSERT_NE(getcwd(saved_cwd, sizeof saved_cwd), nullptr);
    ASSERT_EQ(chdir(base.c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(saved_cwd), 0); }

  std::string canonical(const std::string& name) {
    char* result = canonicalize_name(name.c_str());
    if (!result) return "error " + std::to_string(errno);
    std::string text = result;
    free(result);
    return text;
  }

  scratch_dir dir;
  std::string base;
  char saved_cwd[PATH_MAX];
};

TEST_F(CanonicalizeName, MissingComponentsStayAndLinksResolve) {
  struct name_case {
    std::string name;
    std::string expected;  // relative to base unless it starts with '/' or is an error
  };
  const name_case cases[] = {
      {"new/./sub/../file", "new/file"},
      {"./new//deeper/", "new/deeper"},
      {"..", ".."},  // the scratch directory's parent, lexically
      {"/../../usr/./", "/usr"},
      {"/", "/"},
      {"rel/missing/x", "real/missing/x"},
      {"abs/x", "real/x"},
      {"real/up/y", "real/y"},
      {"rel/../z", "z"},  // ".." applies to the link's target
      {"loop_a/x", "loop_a/x"},
      {"self/x", "self/x"},
      {"chain1/x", "real/x"},
      {"chain0/x", "error " + std::to_string(ELOOP)},
  };
  for (const name_case& c : cases) {
    std::string expected = c.expected;
    if (expected == "..")
      expected = base.substr(0, base.rfind('/'));
    else if (expected[0] != '/' && expected.rfind("error ", 0) != 0)
      expected = base + "/" + expected;
    EXPECT_EQ(canonical(c.name), expected) << c.name;
  }
  // The loop is cut the same way every time: no call sees another's history.
  EXPECT_EQ(canonical(base + "/loop_a/x"), base + "/loop_a/x");
  EXPECT_EQ(canonical(base + "/loop_b/x"), base + "/loop_b/x");
}

// Each expansion of ever -> ever/. makes the rest longer, so no state
// repeats; only the bound on expansions ends the walk.  A child, so that a
// walk that never ends cannot hang the test.
TEST_F(CanonicalizeName, LinkThatNeverRepeatsEndsInLoopError) {
  child_output child =
      run_in_child([&] { return canonical("ever/x") == "error " + std::to_string(ELOOP) ? 0 : 1; });
  EXPECT_EQ(child.status, 0) << child.signal;
}

TEST_F(CanonicalizeName, NullAndEmptyNamesFail) {
  errno = 0;
  EXPECT_EQ(canonicalize_name(nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(canonical(""), "error " + std::to_string(ENOENT));
}

}  // namespace
