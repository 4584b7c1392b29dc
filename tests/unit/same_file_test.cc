// SPDX-License-Identifier: MIT
// Same-file detection on real hard links and symbolic links.
#include "src/copy/same_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "src/copy/copy_options.h"
#include "tests/support/output_capture.h"
#include "tests/support/scratch.h"

namespace {

// Runs each test inside its own scratch directory, so that names can be
// written relative to the working directory.
class SameFile : public ::testing::Test {
 protected:
  void SetUp() override {
    start_fd = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    ASSERT_EQ(mkdir("sub", 0755), 0);
    write_file("a", "source");
    ASSERT_EQ(link("a", "sub/hard"), 0);
    ASSERT_EQ(link("a", "b"), 0);
    write_file("sub/a", "other");
    ASSERT_EQ(symlink("a", "to_a"), 0);
    ASSERT_EQ(symlink(".", "here"), 0);
    write_file("single", "one link");
  }
  void TearDown() override {
    EXPECT_EQ(fchdir(start_fd), 0);
    close(start_fd);
  }
  scratch_dir dir;
  int start_fd = -1;
};

TEST_F(SameFile, SameNameComparesEntries) {
  struct {
    const char* name1;
    const char* name2;
    bool expected;
  } cases[] = {
      {"a", "a", true},
      {"a", "./a", true},
      {"sub/../a", "a", true},
      {"a/", "a", true},
      {"sub/a", "a", false},
      {"a", "b", false},
      {"sub/hard", "a", false},
      // The parent is the directory the path leads to.
      {"here/a", "a", true},
      {"here/sub/a", "sub/a", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(same_name(AT_FDCWD, c.name1, AT_FDCWD, c.name2), c.expected)
        << c.name1 << " " << c.name2;

  // The second name is looked up under its own descriptor.
  int sub_fd = open("sub", O_RDONLY | O_DIRECTORY);
  EXPECT_TRUE(same_name(AT_FDCWD, "sub/a", sub_fd, "a"));
  EXPECT_FALSE(same_name(AT_FDCWD, "a", sub_fd, "a"));
  close(sub_fd);
}

TEST_F(SameFile, UnexaminableParentEndsTheProcess) {
  EXPECT_EXIT((void)same_name(AT_FDCWD, "missing/a", AT_FDCWD, "a"), ::testing::ExitedWithCode(1),
              ": missing: No such file or directory\n");
}

TEST_F(SameFile, DecisionByBackupKind) {
  // Source status follows links, destination status does not; the pairs all
  // share an inode number, as the caller requires.
  struct {
    const char* src;
    const char* dst;
    bool allowed_without_backups;
    bool allowed_with_backups;
  } cases[] = {
      {"single", "single", false, false},  // one entry, one link
      {"a", "a", false, false},            // one entry, several links
      {"a", "./a", false, false},          // one entry by two spellings
      {"a", "b", true, true},              // two hard links of one file
      {"sub/hard", "a", true, true},
      {"to_a", "a", false, false},  // the source link points at it
  };
  for (const auto& c : cases) {
    struct stat src_status, dst_status;
    ASSERT_EQ(stat(c.src, &src_status), 0);
    ASSERT_EQ(lstat(c.dst, &dst_status), 0);
    ASSERT_EQ(src_status.st_ino, dst_status.st_ino) << c.src;
    for (backup_kind kind : {without_backups, suffix_backups, numbered_backups}) {
      copy_options options{};
      options.backup_type = kind;
      options.follow_links = FOLLOW_ALWAYS;
      options.remove_existing_first = true;
      bool expected = kind == without_backups ? c.allowed_without_backups : c.allowed_with_backups;
      bool allowed = false;
      std::string err =
          capture_output([&] {
            allowed = same_file_check(c.src, &src_status, AT_FDCWD, c.dst, &dst_status, &options);
          }).err;
      EXPECT_EQ(allowed, expected) << c.src << " -> " << c.dst << " kind " << kind;
      if (expected) {
        EXPECT_EQ(err, "") << c.src << " -> " << c.dst;
      } else {
        std::string message =
            std::string(": '") + c.src + "' and '" + c.dst + "' are the same file\n";
        EXPECT_TRUE(err.size() > message.size() &&
                    err.compare(err.size() - message.size(), message.size(), message) == 0)
            << err;
      }
    }
  }
}

TEST_F(SameFile, MessageNamesThePrintedDestination) {
  int sub_fd = open("sub", O_RDONLY | O_DIRECTORY);
  struct stat status;
  ASSERT_EQ(stat("sub/a", &status), 0);
  copy_options options{};
  options.remove_existing_first = true;
  bool allowed = true;
  std::string err =
      capture_output([&] {
        allowed = same_file_check("sub/a", &status, sub_fd, "a", &status, &options, "sub/a");
      }).err;
  EXPECT_FALSE(allowed);
  EXPECT_NE(err.find(": 'sub/a' and 'sub/a' are the same file\n"), std::string::npos) << err;
  close(sub_fd);
}

TEST_F(SameFile, DifferentDevicesOrVanishedNamesAreDifferentFiles) {
  struct stat src_status, dst_status;
  ASSERT_EQ(stat("a", &src_status), 0);
  dst_status = src_status;
  copy_options options{};
  options.remove_existing_first = true;
  dst_status.st_dev = src_status.st_dev + 1;
  EXPECT_TRUE(same_file_check("a", &src_status, AT_FDCWD, "a", &dst_status, &options));
  // The caller's statuses claim one file, but the destination is gone now.
  EXPECT_TRUE(same_file_check("a", &src_status, AT_FDCWD, "gone", &src_status, &options));
}

}  // namespace
