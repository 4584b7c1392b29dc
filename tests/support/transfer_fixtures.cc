// Helpers of transfer_fixtures.h.
#include "tests/support/transfer_fixtures.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/process_runner.h"

copy_options install_copy_options() {
  copy_options options{};
  options.backup_type = without_backups;
  options.follow_links = FOLLOW_ALWAYS;
  options.overwrite_policy = OVERWRITE_UNSET;
  options.sparse_mode = SPARSE_AUTO;
  options.fixed_mode = 0600;
  options.specials_as_regular = true;
  options.remove_existing_first = true;
  options.called_by_install = true;
  options.may_chown = geteuid() == 0;
  options.acts_as_owner = geteuid() == 0;
  options.copy_data = true;
  options.use_fixed_mode = true;
  options.prior_rename_errno = -1;
  options.reflink_mode = REFLINK_AUTO;
  return options;
}

void make_sparse_file(const std::string& path, off_t size, const std::vector<data_range>& ranges) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  for (const data_range& range : ranges) {
    std::string data(range.length, range.fill);
    ASSERT_EQ(pwrite(fd, data.data(), data.size(), range.offset),
              static_cast<ssize_t>(data.size()));
  }
  ASSERT_EQ(ftruncate(fd, size), 0);
  // Delayed allocation would otherwise hide the blocks from st_blocks.
  ASSERT_EQ(fsync(fd), 0);
  close(fd);
}

struct stat status_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path << ": " << strerror(errno);
  return st;
}

bool extents_shared(const std::string& path) {
  run_result r = run_program("/usr/sbin/filefrag", {"-v", path});
  return r.status == 0 && r.out.find("shared") != std::string::npos;
}

std::string acl_entries(const std::string& path) {
  run_result r = run_program("/usr/bin/getfacl", {"--omit-header", "--absolute-names", path});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

void use_install_program_name() {
  static char name[] = "install";
  program_invocation_name = name;
}

run_result run_self_preloaded(const std::string& test_name, const std::string& library,
                              const std::vector<std::pair<std::string, std::string>>& env) {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  EXPECT_GT(n, 0);
  self[n < 0 ? 0 : n] = '\0';
  run_spec spec;
  spec.program = self;
  spec.argv = {self, "--gtest_also_run_disabled_tests", "--gtest_filter=" + test_name};
  set_env(spec.env, "LD_PRELOAD", library);
  allow_preload_before_sanitizer(spec.env);
  for (const auto& variable : env) set_env(spec.env, variable.first, variable.second);
  return run_process(spec);
}

void start_capture() {
  fflush(stdout);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
}

captured_output finish_capture() {
  fflush(stdout);
  fflush(stderr);
  captured_output result;
  result.out = testing::internal::GetCapturedStdout();
  result.err = testing::internal::GetCapturedStderr();
  return result;
}
