// SPDX-License-Identifier: MIT
// Backup names on a real directory: the simple suffix, the numbered scan with
// its carry and the names that do not count, the choice of "existing", the
// cut of over-long names, a rename that meets a name taken meanwhile, the
// guard for a source that is the destination's backup, and the rename
// fallback for file systems without RENAME_NOREPLACE.

#include "src/copy/backup.h"

#include <ctype.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/copy/copy_options.h"
#include "tests/support/output_capture.h"
#include "tests/support/scratch.h"

namespace {

// Called before each rename the engine makes.  Returning an error number
// fails the rename with it instead of renaming.
std::function<int(int dirfd2, const char* new_name, unsigned int flags)> before_rename;

}  // namespace

// The engine calls renameat2 through the executable, so this definition lets
// a test act between the directory scan and the rename.
extern "C" int renameat2(int dirfd1, const char* old_name, int dirfd2, const char* new_name,
                         unsigned int flags) noexcept {
  if (before_rename) {
    if (int error_number = before_rename(dirfd2, new_name, flags)) {
      errno = error_number;
      return -1;
    }
  }
  using renameat2_fn = int (*)(int, const char*, int, const char*, unsigned int);
  static renameat2_fn real = reinterpret_cast<renameat2_fn>(dlsym(RTLD_NEXT, "renameat2"));
  return real(dirfd1, old_name, dirfd2, new_name, flags);
}

namespace {

class Backup : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_fd = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir_fd, 0);
    saved_suffix = backup_suffix;
    backup_suffix = "~";
  }
  void TearDown() override {
    before_rename = nullptr;
    backup_suffix = saved_suffix;
    close(dir_fd);
  }
  scratch_dir dir;
  int dir_fd = -1;
  const char* saved_suffix = nullptr;
};

struct naming_case {
  backup_kind kind;
  std::vector<const char*> present;
  const char* expected;
};

TEST_F(Backup, NamesByKindAndPresentBackups) {
  const naming_case cases[] = {
      {numbered_backups, {}, "f.~1~"},
      {numbered_backups, {"f.~1~", "f.~2~"}, "f.~3~"},
      {numbered_backups, {"f.~9~"}, "f.~10~"},
      {numbered_backups, {"f.~10~", "f.~9~"}, "f.~11~"},
      {numbered_backups, {"f.~2~", "f.~10~"}, "f.~11~"},
      {numbered_backups, {"f.~99~"}, "f.~100~"},
      {numbered_backups, {"f.~199~", "f.~7~"}, "f.~200~"},
      {numbered_backups,
       {"f.~0~", "f.~01~", "f.~x~", "f.~1a~", "f.~~", "f.~1~x", "f.~5", "g.~4~", "ff.~6~", "f~"},
       "f.~1~"},
      {numbered_if_present, {}, "f~"},
      {numbered_if_present, {"f~"}, "f~"},
      {numbered_if_present, {"f.~01~", "f.~0~"}, "f~"},
      {numbered_if_present, {"f.~3~", "f~"}, "f.~4~"},
      {suffix_backups, {"f.~3~"}, "f~"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The destination is named with a directory part under the descriptor.
    std::string sub = "case" + std::to_string(n++);
    ASSERT_EQ(mkdir((dir / sub).c_str(), 0755), 0);
    for (const char* name : c.present) write_file(dir / (sub + "/" + name), "old");
    write_file(dir / (sub + "/f"), "current");

    char* backup = backup_rename(dir_fd, (sub + "/f").c_str(), c.kind);
    ASSERT_NE(backup, nullptr) << sub << ": " << strerror(errno);
    EXPECT_EQ(std::string(backup), sub + "/" + c.expected) << "kind " << c.kind;
    EXPECT_EQ(read_file(dir / backup), "current") << backup;
    EXPECT_FALSE(exists(dir / (sub + "/f")));
    free(backup);
  }
}

TEST_F(Backup, NumberTakenBetweenScanAndRenameIsScannedAgain) {
  for (backup_kind kind : {numbered_backups, numbered_if_present}) {
    std::string sub = kind == numbered_backups ? "fresh" : "existing";
    ASSERT_EQ(mkdir((dir / sub).c_str(), 0755), 0);
    if (kind == numbered_if_present) write_file(dir / (sub + "/f.~1~"), "old");
    write_file(dir / (sub + "/f"), "current");

    // Another process creates the chosen name just before the first rename.
    int intrusions = 0;
    before_rename = [&](int dirfd2, const char* new_name, unsigned int flags) {
      if (intrusions++ == 0 && flags == RENAME_NOREPLACE)
        close(openat(dirfd2, new_name, O_WRONLY | O_CREAT | O_EXCL, 0644));
      return 0;
    };
    char* backup = backup_rename(dir_fd, (sub + "/f").c_str(), kind);
    before_rename = nullptr;
    ASSERT_NE(backup, nullptr) << strerror(errno);
    const char* expected = kind == numbered_backups ? "/f.~2~" : "/f.~3~";
    EXPECT_EQ(std::string(backup), sub + expected);
    EXPECT_EQ(read_file(dir / backup), "current");
    EXPECT_EQ(intrusions, 2);
    free(backup);
  }
}

// Where the file system ignores case, a rename can find the candidate taken
// by a name the scan does not count (F.~1~ for f.~1~).  Scanning again
// yields the same candidate, so the backup fails instead of looping.
TEST_F(Backup, TakenNumberThatTheScanCannotSeeFailsTheBackup) {
  for (backup_kind kind : {numbered_backups, numbered_if_present}) {
    std::string sub = kind == numbered_backups ? "fresh" : "existing";
    ASSERT_EQ(mkdir((dir / sub).c_str(), 0755), 0);
    write_file(dir / (sub + "/f"), "current");
    write_file(dir / (sub + "/F.~1~"), "other");
    if (kind == numbered_if_present) {
      write_file(dir / (sub + "/f.~1~"), "old");
      write_file(dir / (sub + "/F.~2~"), "other");
    }
    int renames = 0;
    before_rename = [&](int dirfd2, const char* new_name, unsigned int flags) {
      std::string folded = new_name;
      for (char& c : folded) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      bool taken = faccessat(dirfd2, folded.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0;
      // The bound keeps an endless retry from hanging the test.
      return flags == RENAME_NOREPLACE && taken && renames++ < 3 ? EEXIST : 0;
    };
    errno = 0;
    char* backup = backup_rename(dir_fd, (sub + "/f").c_str(), kind);
    before_rename = nullptr;
    EXPECT_EQ(backup, nullptr) << backup;
    EXPECT_EQ(errno, EEXIST) << strerror(errno);
    EXPECT_EQ(renames, 1);
    EXPECT_EQ(read_file(dir / (sub + "/f")), "current");
    free(backup);
  }
}

TEST_F(Backup, OverlongNamesAreCutToTheFileSystemLimit) {
  if (fpathconf(dir_fd, _PC_NAME_MAX) != 255)
    GTEST_SKIP() << "the scratch file system does not report a 255-byte name limit";
  const std::string name254(254, 'n');
  const std::string name250(250, 'm');
  struct {
    backup_kind kind;
    std::string name;
    std::vector<std::string> present;
    std::string expected;
  } cases[] = {
      // The simple backup of an existing-kind choice is checked and cut ...
      {numbered_if_present, name254, {}, std::string(253, 'n') + "~"},
      // ... a simple backup chosen directly is not.
      {suffix_backups, name254, {}, name254 + "~"},
      {numbered_backups, name254, {}, std::string(253, 'n') + "~"},
      // A number that gains a digit is checked too.
      {numbered_backups, name250, {name250 + ".~9~"}, name250 + "~"},
      {numbered_backups, name250, {name250 + ".~1~"}, name250 + ".~2~"},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string sub = "case" + std::to_string(n++);
    ASSERT_EQ(mkdir((dir / sub).c_str(), 0755), 0);
    for (const auto& name : c.present) write_file(dir / (sub + "/" + name), "old");
    write_file(dir / (sub + "/" + c.name), "current");
    char* backup = backup_rename(dir_fd, (sub + "/" + c.name).c_str(), c.kind);
    ASSERT_NE(backup, nullptr) << sub << ": " << strerror(errno);
    EXPECT_EQ(std::string(backup), sub + "/" + c.expected) << sub;
    EXPECT_EQ(read_file(dir / backup), "current");
    free(backup);
  }
}

TEST_F(Backup, UnreadableDirectoryNeverLoopsOnATakenNumber) {
  if (!can_drop_privileges() && access("/", W_OK) == 0)
    GTEST_SKIP() << "needs root (to drop to 65534) or a user that permissions bind";
  // The directory may be searched and written but not read, so the scan sees
  // no backups at all.
  std::string locked = dir / "locked";
  ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
  write_file(locked + "/f", "current");
  write_file(locked + "/g", "current");
  write_file(locked + "/g.~1~", "old");
  ASSERT_EQ(chmod(locked.c_str(), 0333), 0);
  child_output child = run_in_child(
      [] {
        char* backup = backup_rename(AT_FDCWD, "f", numbered_backups);
        if (backup == nullptr || std::string(backup) != "f.~1~") return 10;
        errno = 0;
        if (backup_rename(AT_FDCWD, "g", numbered_backups) != nullptr) return 11;
        if (errno != EEXIST) return 12;
        backup = backup_rename(AT_FDCWD, "g", numbered_if_present);
        if (backup == nullptr || std::string(backup) != "g~") return 13;
        return 0;
      },
      child_user::unprivileged, locked, 5);
  EXPECT_EQ(child.status, 0) << "signal " << child.signal;
  ASSERT_EQ(chmod(locked.c_str(), 0755), 0);
  EXPECT_EQ(read_file(locked + "/g.~1~"), "old");
}

copy_options options_of(backup_kind kind) {
  copy_options options{};
  options.backup_type = kind;
  options.remove_existing_first = true;
  return options;
}

// Runs make_backup and returns its outcome, with what it wrote to standard
// error and the printable backup name.
backup_outcome run_make_backup(const std::string& src, const std::string& dst_name, int dst_dir_fd,
                               const char* dst_relname, backup_kind kind, std::string* err,
                               std::string* backup_name) {
  struct stat src_status = {};
  stat(src.c_str(), &src_status);
  copy_options options = options_of(kind);
  char* name = reinterpret_cast<char*>(1);
  backup_outcome outcome = backup_failed;
  *err = capture_output([&] {
           outcome = make_backup(src.c_str(), &src_status, dst_name.c_str(), dst_dir_fd,
                                 dst_relname, &options, &name);
         }).err;
  *backup_name = name != nullptr ? name : "(none)";
  free(name);
  return outcome;
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(Backup, MakeBackupOutcomes) {
  std::string err, name;
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  write_file(dir / "sub/f", "current");
  write_file(dir / "src", "new");

  // The printable name keeps what precedes the relative name.
  EXPECT_EQ(
      run_make_backup(dir / "src", dir / "sub/f", dir_fd, "sub/f", suffix_backups, &err, &name),
      backup_made);
  EXPECT_EQ(name, dir / "sub/f~");
  EXPECT_EQ(err, "");
  EXPECT_EQ(read_file(dir / "sub/f~"), "current");

  backup_suffix = ".orig";
  write_file(dir / "sub/f", "current");
  EXPECT_EQ(run_make_backup(dir / "src", "sub/f", dir_fd, "sub/f", suffix_backups, &err, &name),
            backup_made);
  EXPECT_EQ(name, "sub/f.orig");
  backup_suffix = "~";

  // A destination that is gone is no error.
  EXPECT_EQ(run_make_backup(dir / "src", dir / "absent", AT_FDCWD, (dir / "absent").c_str(),
                            numbered_backups, &err, &name),
            backup_dest_vanished);
  EXPECT_EQ(name, "(none)");
  EXPECT_EQ(err, "");

  // A backup name too long for the file system.
  std::string name255(255, 'l');
  write_file(dir / name255, "current");
  EXPECT_EQ(
      run_make_backup(dir / "src", name255, dir_fd, name255.c_str(), suffix_backups, &err, &name),
      backup_failed);
  EXPECT_TRUE(ends_with(err, ": cannot backup '" + name255 + "': File name too long\n")) << err;
  EXPECT_TRUE(exists(dir / name255));
}

// Another process that takes every number just before the rename would keep
// the backup scanning for ever: it gives up after a fixed number of rescans.
TEST_F(Backup, NumbersTakenOverAndOverEndTheRescans) {
  write_file(dir / "f", "current");
  int renames = 0;
  before_rename = [&](int dirfd2, const char* new_name, unsigned int flags) {
    // The bound ends the test should the rescans never stop.
    if (flags == RENAME_NOREPLACE && renames++ < 100)
      close(openat(dirfd2, new_name, O_WRONLY | O_CREAT | O_EXCL, 0644));
    return 0;
  };
  std::string err, name;
  EXPECT_EQ(run_make_backup(dir / "src", "f", dir_fd, "f", numbered_backups, &err, &name),
            backup_failed);
  EXPECT_TRUE(ends_with(err, ": cannot backup 'f': File exists\n")) << err;
  EXPECT_EQ(renames, 21);  // the first rename and twenty after rescans
  EXPECT_EQ(read_file(dir / "f"), "current");
  EXPECT_TRUE(exists(dir / "f.~21~"));
  EXPECT_FALSE(exists(dir / "f.~22~"));
}

TEST_F(Backup, SourceThatIsTheSimpleBackupIsNotDestroyed) {
  std::string err, name;
  write_file(dir / "x", "destination");
  write_file(dir / "x~", "source");
  // Whatever name leads to it: a link to x~ is the same source.
  ASSERT_EQ(symlink("x~", (dir / "y").c_str()), 0);
  for (const char* source : {"x~", "y"}) {
    for (backup_kind kind : {suffix_backups, numbered_if_present}) {
      EXPECT_EQ(run_make_backup(dir / source, dir / "x", AT_FDCWD, (dir / "x").c_str(), kind, &err,
                                &name),
                backup_failed);
      std::string message = ": backing up '" + (dir / "x") + "' might destroy source;  '" +
                            (dir / source) + "' not copied\n";
      EXPECT_TRUE(ends_with(err, message)) << err;
      EXPECT_EQ(read_file(dir / "x~"), "source");
      EXPECT_EQ(read_file(dir / "x"), "destination");
    }
  }

  // A source of that name that is another file is not guarded against.
  ASSERT_EQ(mkdir((dir / "other").c_str(), 0755), 0);
  write_file(dir / "other/x~", "elsewhere");
  EXPECT_EQ(run_make_backup(dir / "other/x~", dir / "x", AT_FDCWD, (dir / "x").c_str(),
                            suffix_backups, &err, &name),
            backup_made);
  write_file(dir / "x", "destination");

  // Numbered backups never touch x~.
  EXPECT_EQ(run_make_backup(dir / "x~", dir / "x", AT_FDCWD, (dir / "x").c_str(), numbered_backups,
                            &err, &name),
            backup_made);
  EXPECT_EQ(name, dir / "x.~1~");
}

TEST_F(Backup, RenameFallbackWithoutKernelSupport) {
  struct {
    bool unsupported;
    const char* old_name;
    const char* new_name;
    unsigned int flags;
    int expected_errno;  // 0: renamed
  } cases[] = {
      {false, "f", "t", RENAME_NOREPLACE, EEXIST},
      {true, "f", "t", RENAME_NOREPLACE, EEXIST},
      {true, "f", "n", RENAME_NOREPLACE, 0},
      {true, "f", "t", 0, 0},
      {true, "f", "t/", 0, ENOTDIR},
      {true, "d/", "f", 0, ENOTDIR},
      {true, "f", "d/", 0, EISDIR},
      {true, "f", "n/", RENAME_NOREPLACE, ENOENT},
      {true, "d/", "e", RENAME_NOREPLACE, 0},
      {true, "missing", "n", RENAME_NOREPLACE, ENOENT},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string sub = dir / ("case" + std::to_string(n++));
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((sub + "/d").c_str(), 0755), 0);
    write_file(sub + "/f", "F");
    write_file(sub + "/t", "T");
    int sub_fd = open(sub.c_str(), O_RDONLY | O_DIRECTORY);
    before_rename = [&](int, const char*, unsigned int) { return c.unsupported ? EINVAL : 0; };
    errno = 0;
    int result = rename_with_flags(sub_fd, c.old_name, sub_fd, c.new_name, c.flags);
    before_rename = nullptr;
    std::string label = sub + ": " + c.old_name + " -> " + c.new_name;
    if (c.expected_errno == 0) {
      EXPECT_EQ(result, 0) << label << ": " << strerror(errno);
      EXPECT_FALSE(exists(sub + "/" + c.old_name)) << label;
      EXPECT_TRUE(exists(sub + "/" + c.new_name)) << label;
    } else {
      EXPECT_EQ(result, -1) << label;
      EXPECT_EQ(errno, c.expected_errno) << label << ": " << strerror(errno);
      EXPECT_EQ(read_file(sub + "/t"), "T") << label;
    }
    close(sub_fd);
  }
}

}  // namespace
