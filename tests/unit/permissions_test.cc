// SPDX-License-Identifier: MIT
// Applying a mode exactly: inherited ACL entries are replaced, file systems
// without ACLs fall back to fchmod, and failures are reported once.
#include "lib/permissions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/output_capture.h"
#include "tests/support/scratch.h"
#include "tests/support/scratch_mount.h"
#include "tests/support/transfer_fixtures.h"

namespace {

class Permissions : public testing::Test {
 protected:
  void SetUp() override { use_install_program_name(); }
  scratch_dir scratch;
};

TEST_F(Permissions, ModeReplacesEntriesInheritedFromDefaultAcl) {
  std::string dir = scratch / "dir";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  ASSERT_EQ(shell("setfacl -d -m u:nobody:rwx '" + dir + "'"), 0);

  struct mode_case {
    mode_t mode;
    const char* entries;
  };
  const mode_case cases[] = {
      {0600, "user::rw-\ngroup::---\nother::---\n\n"},
      {0640, "user::rw-\ngroup::r--\nother::---\n\n"},
      {0755, "user::rwx\ngroup::r-x\nother::r-x\n\n"},
      {0000, "user::---\ngroup::---\nother::---\n\n"},
      {04750, "user::rwx\ngroup::r-x\nother::---\n\n"},
      {03700, "user::rwx\ngroup::---\nother::---\n\n"},
      // The ACL of a mode is kept for the run: the first mode again.
      {0600, "user::rw-\ngroup::---\nother::---\n\n"},
  };
  int n = 0;
  for (const mode_case& c : cases) {
    std::string name = dir + "/f" + std::to_string(n++);
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // The precondition: the new file did inherit an extended entry.
    ASSERT_NE(acl_entries(name).find("user:nobody:"), std::string::npos);

    int result = 0;
    captured_output printed =
        capture_output([&] { result = set_permissions_from_mode(name.c_str(), fd, c.mode); });
    close(fd);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(printed.err, "");
    EXPECT_EQ(acl_entries(name), c.entries) << std::oct << c.mode;
    EXPECT_EQ(status_of(name).st_mode & 07777, c.mode);
  }
}

TEST_F(Permissions, FileSystemWithoutAclsGetsTheModeSilently) {
  scratch_mount ramfs;
  mount_ramfs(&ramfs, scratch.path);
  if (!ramfs.mounted()) GTEST_SKIP() << ramfs.skip_reason;
  std::string name = ramfs.dir + "/f";
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  ASSERT_GE(fd, 0);

  int result = 0;
  captured_output printed =
      capture_output([&] { result = set_permissions_from_mode(name.c_str(), fd, 0640); });
  close(fd);

  EXPECT_EQ(result, 0);
  EXPECT_EQ(printed.err, "");
  EXPECT_EQ(status_of(name).st_mode & 07777, 0640u);
}

// A file of another owner refuses both the ACL and fchmod: the failure is
// reported once, with the ACL call's error and the locale quoting of names.
TEST_F(Permissions, RefusalIsReportedOnceWithLocaleQuoting) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  std::string name = scratch / "owned by root";
  write_file(name, "x", 0644);

  // Opened by the child as 65534: the file is readable, not its to change.
  child_output child = run_in_child(
      [&] {
        int fd = open(name.c_str(), O_RDONLY);
        if (fd < 0) return 100;
        return set_permissions_from_mode(name.c_str(), fd, 0600) == -1 && errno == EPERM ? 0 : 1;
      },
      child_user::unprivileged);
  EXPECT_EQ(child.status, 0);
  EXPECT_EQ(child.err,
            "install: setting permissions for '" + name + "': Operation not permitted\n");
  EXPECT_EQ(status_of(name).st_mode & 07777, 0644u);
}

}  // namespace
