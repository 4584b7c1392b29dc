// SPDX-License-Identifier: MIT
// Names as text: the last component with and without its trailing slashes,
// the directory part, and two names joined with exactly one slash.
#include "src/copy/file_names.h"

#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(LastComponent, StartsAfterTheLastSlashThatPrecedesAName) {
  struct component_case {
    const char* name;
    const char* component;
    size_t length;  // component_length of the component
  };
  const component_case cases[] = {
      {"a/b", "b", 1},   {"a/bc/", "bc/", 2}, {"a//b//", "b//", 1},
      {"abc", "abc", 3}, {"//a", "a", 1},     {"/usr/", "usr/", 3},
      {"/", "", 0},      {"", "", 0},         {"./-x", "-x", 2},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(last_component(c.name), c.component) << '"' << c.name << '"';
    EXPECT_EQ(component_length(c.component), c.length) << '"' << c.component << '"';
  }
  // A component of slashes alone keeps one of them.
  EXPECT_EQ(component_length("//"), 1u);
}

TEST(DirName, IsTheNameWithoutItsLastComponent) {
  struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"a/b", "a"}, {"a//b", "a"}, {"/a", "/"}, {"//a", "/"},        {"a", "."},   {"a/", "."},
      {"/", "/"},   {"a/b/", "a"}, {"", "."},   {"a/b//c//", "a/b"}, {"./a", "."}, {"../a", ".."},
  };
  for (const auto& c : cases) {
    char* result = dir_name(c.name);
    EXPECT_STREQ(result, c.expected) << c.name;
    free(result);
  }
}

TEST(JoinNames, ExactlyOneSlashBetweenTheParts) {
  struct join_case {
    const char* directory;
    const char* file;
    const char* joined;
  };
  const join_case cases[] = {
      {"dir", "f", "dir/f"}, {"dir//", "f", "dir/f"}, {"dir///", "f", "dir/f"}, {"/", "f", "/f"},
      {"", "f", "f"},        {"", "/f", "./f"},       {"a", "/b", "a/b"},       {".", "-x", "./-x"},
      {"//", "f", "//f"},    {"a/b/", "c", "a/b/c"},
  };
  for (const auto& c : cases) {
    char* file_part = nullptr;
    char* joined = join_names(c.directory, c.file, &file_part);
    ASSERT_NE(joined, nullptr);
    EXPECT_STREQ(joined, c.joined) << '"' << c.directory << "\" + \"" << c.file << '"';
    // The file part is the file as given, at the end of the result.
    EXPECT_STREQ(file_part, c.file) << '"' << c.directory << "\" + \"" << c.file << '"';
    free(joined);
  }
  char* joined = join_names("dir", "f", nullptr);
  EXPECT_STREQ(joined, "dir/f");
  free(joined);
}

}  // namespace
