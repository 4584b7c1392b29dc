// SPDX-License-Identifier: MIT
// The program name taken from argv[0], with libtool's wrapper prefix cut.
#include "lib/program.h"

#include <errno.h>

#include <gtest/gtest.h>

namespace {

struct name_case {
  const char* argv0;
  const char* name;
  bool short_name_changed;
};

TEST(InitProgramName, LibtoolWrapperNamesAreStripped) {
  const name_case cases[] = {
      {"/opt/x/.libs/lt-install", "install", true}, {"/opt/x/.libs/install", "install", false},
      {".libs/install", ".libs/install", false},  // slash at index 5: no prefix of 7 bytes
      {"/usr/bin/test", "/usr/bin/test", false},    {"install", "install", false},
  };
  for (const auto& c : cases) {
    char* saved_short = program_invocation_short_name;
    init_program_name(c.argv0);
    EXPECT_STREQ(command_name, c.name) << c.argv0;
    EXPECT_STREQ(program_invocation_name, c.name) << c.argv0;
    if (c.short_name_changed)
      EXPECT_STREQ(program_invocation_short_name, c.name) << c.argv0;
    else
      EXPECT_EQ(program_invocation_short_name, saved_short) << c.argv0;
    program_invocation_short_name = saved_short;
  }
}

}  // namespace
