// SPDX-License-Identifier: MIT
// test's whole evaluation on an argument vector cut from the input at its
// NUL bytes, run in a scratch directory with files of every kind the
// primaries ask about.  The status must be 0, 1 or 2; a syntax error (2)
// prints exactly one diagnostic line and anything else prints nothing; and
// the same vector evaluated again gives the same answer, so no state is
// left behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "fuzz/test_evaluation.h"

namespace {

void set_times(const std::string& name, time_t seconds, long nanoseconds) {
  timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  FUZZ_CHECK(utimensat(AT_FDCWD, name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  prepare_test_evaluation();
  std::string dir = make_scratch_dir("test-expression");
  FUZZ_CHECK(chdir(dir.c_str()) == 0);
  // a is older than b by a nanosecond; l links to a; x dangles.
  make_file("a");
  make_file("b");
  set_times("a", 1000000000, 1);
  set_times("b", 1000000000, 2);
  make_dir("d");
  make_link("a", "l");
  make_link("missing", "x");
  FUZZ_CHECK(mkfifo("p", 0644) == 0);
  FUZZ_CHECK(close(open("e", O_WRONLY | O_CREAT | O_EXCL, 04755)) == 0);
  FUZZ_CHECK(chmod("e", 06755) == 0);
  FUZZ_CHECK(mkdir("k", 01777) == 0 && chmod("k", 01777) == 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> argv = {"test"};
  for (std::string& field : split_fields(data, size)) argv.push_back(std::move(field));
  evaluation first = evaluate(argv, evaluate_whole_expression);
  FUZZ_CHECK(first.status == 0 || first.status == 1 || first.status == 2);
  if (first.status == 2)
    FUZZ_CHECK(is_one_diagnostic_line(first.diagnostics));
  else
    FUZZ_CHECK(first.diagnostics.empty());
  if (argv.size() == 1) FUZZ_CHECK(first.status == 1);

  evaluation again = evaluate(argv, evaluate_whole_expression);
  FUZZ_CHECK(again.status == first.status && again.diagnostics == first.diagnostics);
  return 0;
}
