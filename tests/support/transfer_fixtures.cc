// SPDX-License-Identifier: MIT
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
  // The braces zero every field that is not set below.
  copy_options options{};
  options.backup_type = without_backups;
  options.follow_links = FOLLOW_ALWAYS;
  options.overwrite_policy = OVERWRITE_UNSET;
  options.sparse_mode = SPARSE_AUTO;
  options.fixed_mode = 0600;
  options.specials_as_regular = true;
  options.remove_existing_first = true;
  options.called_by_install = true;
  // This and acts_as_owner follow the effective user, so the same test gets different options
  // under root.
  options.may_chown = geteuid() == 0;
  options.acts_as_owner = geteuid() == 0;
  options.copy_data = true;
  options.use_fixed_mode = true;
  options.prior_rename_errno = -1;
  options.reflink_mode = REFLINK_AUTO;
  return options;
}

// Bytes outside the ranges are never written and read as zeros. With size 1048576 and one range at
// offset 65536 of length 4096, only those 4096 bytes are data. A failed ASSERT leaves this
// function only, not the calling test.
void make_sparse_file(const std::string& path, off_t size, const std::vector<data_range>& ranges) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  for (const data_range& range : ranges) {
    std::string data(range.length, range.fill);
    ASSERT_EQ(pwrite(fd, data.data(), data.size(), range.offset),
              static_cast<ssize_t>(data.size()));
  }
  // Sets the final size, adding a hole after the last range or cutting off data beyond size.
  ASSERT_EQ(ftruncate(fd, size), 0);
  // Delayed allocation would otherwise hide the blocks from st_blocks.
  ASSERT_EQ(fsync(fd), 0);
  close(fd);
}

bool extents_shared(const std::string& path) {
  run_result r = run_program("/usr/sbin/filefrag", {"-v", path});
  // When filefrag is missing or fails, the status is not 0 and the answer is false, the same as
  // for unshared extents.
  return r.status == 0 && r.out.find("shared") != std::string::npos;
}

std::string acl_entries(const std::string& path) {
  // Without the header the text holds no file name or owner, so results for different files can be
  // compared directly.
  run_result r = run_program("/usr/bin/getfacl", {"--omit-header", "--absolute-names", path});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

void use_install_program_name() {
  // Static because program_invocation_name keeps pointing at it after the return, and an array
  // because that variable is a non-const char pointer.
  static char name[] = "install";
  program_invocation_name = name;
}
