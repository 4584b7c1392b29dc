// SPDX-License-Identifier: MIT
// The program name taken from argv[0], with libtool's wrapper prefix cut,
// and the locale set up once on first need.
#include "lib/program.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <gtest/gtest.h>

#include "lib/i18n.h"
#include "tests/support/output_capture.h"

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

// Callers are often in the middle of reporting errno when the first message
// makes the locale be read (a locale that is not there fails with ENOENT on
// the way), and a second set-up would undo a later choice.
TEST(DeferredLocale, ReadOnceOnFirstNeedKeepingErrno) {
  if (!setlocale(LC_ALL, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
  setlocale(LC_ALL, "C");
  for (const char* name : {"C.UTF-8", "xx_NOWHERE.UTF-8"}) {
    child_output r = run_in_child([name] {
      setenv("LC_ALL", name, 1);
      defer_locale();
      if (strcmp(setlocale(LC_CTYPE, nullptr), "C") != 0) return 1;
      errno = EXDEV;
      use_locale();
      if (errno != EXDEV) return 2;
      const char* expected = strcmp(name, "C.UTF-8") == 0 ? name : "C";
      if (strcmp(setlocale(LC_CTYPE, nullptr), expected) != 0) return 3;
      setlocale(LC_ALL, "POSIX");
      (void)translate("memory exhausted");
      return strcmp(setlocale(LC_CTYPE, nullptr), "C") != 0 ? 4 : 0;
    });
    EXPECT_EQ(r.status, 0) << name << "\n" << r.err;
  }
}

}  // namespace
