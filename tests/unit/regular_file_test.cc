// SPDX-License-Identifier: MIT
// The copy of one regular file into a new destination, on real files: the
// result's data, mode and times, the clone failures, and the refusals that
// guard against names changing between the caller's examination and the
// copy. (A clone that works, and the mode under a default ACL, are checked
// through install, in install_copy_data_test.cc.)
#include "src/copy/regular_file.h"

#include "src/copy/replacement.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/child_test.h"
#include "tests/support/output_capture.h"
#include "tests/support/scratch.h"
#include "tests/support/transfer_fixtures.h"

namespace {

struct copy_run {
  bool ok = false;
  captured_output printed;
};

class RegularFile : public testing::Test {
 protected:
  void SetUp() override {
    use_install_program_name();
    options.report_copy_method = true;
  }

  // Copies src into dir/relname the way the per-name copy calls it: the
  // destination addressed through a directory descriptor, its printable
  // name the full path.
  copy_run copy(const std::string& src, const std::string& dir, const std::string& relname,
                const struct stat* src_status = nullptr) {
    struct stat examined {};
    if (src_status == nullptr) {
      stat(src.c_str(), &examined);  // may fail: the copy must say so itself
      src_status = &examined;
    }
    int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_GE(dir_fd, 0) << dir;
    std::string dst_name = dir + "/" + relname;
    bool dest_is_new = true;
    copy_run run;
    run.printed = capture_output([&] {
      open_source source;
      bool opened = open_copy_source(src.c_str(), src_status, &source);
      replacement r;
      init_replacement(&r);
      run.ok = opened &&
               copy_regular_file(source, dst_name.c_str(), dir_fd, relname.c_str(), &options,
                                 options.fixed_mode & 0777, 0, &dest_is_new, src_status, &r) &&
               place_replacement(&r);
      end_replacement(&r);
      if (opened) close(source.fd);
    });
    close(dir_fd);
    return run;
  }

  // Runs DISABLED_CopyNamedFile on src with one fault of the double.
  run_result run_with_fault(const std::string& fault, const std::string& value,
                            bool keep_times = false) {
    std::vector<std::pair<std::string, std::string>> env = {
        {fault, value}, {"DRIVER_SRC", src}, {"DRIVER_DIR", scratch.path}};
    if (keep_times) env.push_back({"DRIVER_KEEP_TIMES", "1"});
    run_result r = run_child_test("RegularFile.DISABLED_CopyNamedFile", "transfer_faults", env);
    EXPECT_TRUE(child_test_passed(r)) << r.out << r.err;
    return r;
  }

  // What the driver printed: its result and the debug line.
  static std::string driver_output(const run_result& r) {
    size_t at = r.out.find("result=");
    if (at == std::string::npos) return r.out;
    return r.out.substr(at, r.out.find("[", at) - at);
  }

  scratch_dir scratch;
  copy_options options = install_copy_options();
  std::string src = scratch / "src";
  std::string dst = scratch / "dst";
};

TEST_F(RegularFile, CopiesDataWithTheFixedMode) {
  std::string data(300000, 'q');
  write_file(src, data, 0755);
  copy_run run = copy(src, scratch.path, "dst");
  EXPECT_TRUE(run.ok) << run.printed.err;
  EXPECT_EQ(run.printed.err, "");
  // ext4 cannot clone; the kernel copies the data.
  EXPECT_EQ(run.printed.out, "copy offload: yes, reflink: unsupported, sparse detection: no\n");
  EXPECT_EQ(read_file(dst), data);
  EXPECT_EQ(status_of(dst).st_mode & 07777, 0600u);

  options.report_copy_method = false;
  run = copy(src, scratch.path, "quiet");
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(run.printed.out, "");
}

// Not a test of its own: the child side of the fault tests, copying
// DRIVER_SRC to DRIVER_DIR/dst with the fault double preloaded (and the
// source's times kept when DRIVER_KEEP_TIMES is set).
TEST_F(RegularFile, DISABLED_CopyNamedFile) {
  SKIP_UNLESS_CHILD_TEST();
  const char* source = getenv("DRIVER_SRC");
  const char* dir = getenv("DRIVER_DIR");
  ASSERT_TRUE(source != nullptr && dir != nullptr);
  options.keep_times = getenv("DRIVER_KEEP_TIMES") != nullptr;
  copy_run run = copy(source, dir, "dst");
  printf("result=%d\n%s", run.ok, run.printed.out.c_str());
  fprintf(stderr, "%s", run.printed.err.c_str());
}

// Clone failures that mean "cannot clone here" fall back to the data copy;
// lack of space or memory and I/O errors fail the copy, which then leaves
// no file and prints no debug line.
TEST_F(RegularFile, CloneFailures) {
  std::string data(5000, 'c');
  write_file(src, data);
  struct clone_case {
    const char* errnum;
    const char* out;
    std::string err;
  };
  const clone_case cases[] = {
      {"18", "result=1\ncopy offload: yes, reflink: unsupported, sparse detection: no\n", ""},
      {"28", "result=0\n",
       "install: failed to clone '" + dst + "' from '" + src + "': No space left on device\n"},
      {"5", "result=0\n",
       "install: failed to clone '" + dst + "' from '" + src + "': Input/output error\n"},
  };
  for (const clone_case& c : cases) {
    SCOPED_TRACE(c.errnum);
    unlink(dst.c_str());
    run_result r = run_with_fault("TRANSFER_FAULT_CLONE", c.errnum);
    EXPECT_EQ(driver_output(r), c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(exists(dst), c.err.empty());
    if (c.err.empty()) {
      EXPECT_EQ(read_file(dst), data);
    }
    std::vector<std::string> left = {"src"};
    if (c.err.empty()) left.insert(left.begin(), "dst");
    EXPECT_EQ(entry_names(scratch.path), left);
  }
}

// Times that cannot be set on the new file are a warning, and the file still
// replaces the destination.  Nothing is stamped by name: that name still
// leads to the old file.
TEST_F(RegularFile, TimesThatCannotBeSetAreAWarning) {
  write_file(src, "data");
  const struct timespec times[2] = {{1000000000, 5}, {1100000000, 7}};
  ASSERT_EQ(utimensat(AT_FDCWD, src.c_str(), times, 0), 0);
  const std::pair<const char*, const char*> faults[] = {{"38", "Function not implemented"},
                                                        {"1", "Operation not permitted"}};
  for (const auto& [errnum, text] : faults) {
    SCOPED_TRACE(errnum);
    write_file(dst, "old");
    run_result r = run_with_fault("TRANSFER_FAULT_FUTIMENS", errnum, true);
    EXPECT_EQ(driver_output(r).substr(0, 9), "result=1\n");
    EXPECT_EQ(r.err, "install: preserving times for '" + dst + "': " + text + "\n");
    EXPECT_EQ(read_file(dst), "data");
    EXPECT_NE(status_of(dst).st_mtim.tv_sec, times[1].tv_sec);
  }
}

TEST_F(RegularFile, SourceReplacedSinceItsExaminationIsSkipped) {
  write_file(src, "old");
  struct stat examined = status_of(src);
  write_file(scratch / "new", "new");
  ASSERT_EQ(rename((scratch / "new").c_str(), src.c_str()), 0);

  copy_run run = copy(src, scratch.path, "dst", &examined);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.printed.err,
            "install: skipping file '" + src + "', as it was replaced while being copied\n");
  // Refused before anything was done: nothing is announced.
  EXPECT_EQ(run.printed.out, "");
  EXPECT_FALSE(exists(dst));
}

TEST_F(RegularFile, UnreadableSourcePrintsOnlyItsMessage) {
  copy_run run = copy(scratch / "missing", scratch.path, "dst");
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.printed.err, "install: cannot open '" + (scratch / "missing") +
                                 "' for reading: No such file or directory\n");
  EXPECT_EQ(run.printed.out, "");
}

// A name that cannot take a regular file is refused, and nothing of the
// new file is left behind.  A symbolic link at the name is replaced, never
// written through.
TEST_F(RegularFile, DestinationThatCannotBeCreatedIsRefused) {
  write_file(src, "data");
  struct create_case {
    const char* relname;
    std::string err;
  };
  const create_case cases[] = {
      {"new/",
       "install: cannot create regular file '" + (scratch / "new/") + "': Not a directory\n"},
      {"absent/dst", "install: cannot create regular file '" + (scratch / "absent/dst") +
                         "': No such file or directory\n"},
  };
  for (const create_case& c : cases) {
    SCOPED_TRACE(c.relname);
    copy_run run = copy(src, scratch.path, c.relname);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.printed.err, c.err);
    EXPECT_EQ(entry_names(scratch.path), (std::vector<std::string>{"src"}));
  }

  ASSERT_EQ(symlink("nowhere", (scratch / "dangling").c_str()), 0);
  EXPECT_TRUE(copy(src, scratch.path, "dangling").ok);
  EXPECT_FALSE(exists(scratch / "nowhere"));
  EXPECT_TRUE(S_ISREG(status_of(scratch / "dangling").st_mode));
}

TEST_F(RegularFile, KeepsTimesToTheNanosecondWhenAsked) {
  write_file(src, "data");
  const struct timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, src.c_str(), times, 0), 0);

  options.keep_times = true;
  ASSERT_TRUE(copy(src, scratch.path, "dst").ok);
  struct stat d = status_of(dst);
  EXPECT_EQ(d.st_atim.tv_sec, times[0].tv_sec);
  EXPECT_EQ(d.st_atim.tv_nsec, times[0].tv_nsec);
  EXPECT_EQ(d.st_mtim.tv_sec, times[1].tv_sec);
  EXPECT_EQ(d.st_mtim.tv_nsec, times[1].tv_nsec);

  options.keep_times = false;
  ASSERT_TRUE(copy(src, scratch.path, "fresh").ok);
  EXPECT_NE(status_of(scratch / "fresh").st_mtim.tv_sec, times[1].tv_sec);
}

}  // namespace
