// SPDX-License-Identifier: MIT
// File primaries on real fixtures: file types through stat and lstat, mode
// bits, owner and group, access as an unprivileged user, timestamps to the
// nanosecond, same-file detection and terminals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "tests/support/scratch.h"
#include "tests/support/test_evaluator_runs.h"
#include "tests/support/unprivileged_child.h"

namespace {

// The tests here run the test program on fixtures and compare its exit status and standard error
// with what is expected: 0 for true, 1 for false, 2 with a diagnostic for a bad operand. Most
// expectations are tables passed to check_runs, through the fixture's check when the names lie in
// its scratch directory. Runs that need another user or a chosen standard input fill in a run_spec
// and call run_process, changing only argv between runs. Cases that depend on privilege or on the
// system come after the portable ones, so a skip does not lose those.
const uid_t nobody = unprivileged_uid;

// Makes an empty file at path with the given access and modification times.
void make_file_with_times(const std::string& path, timespec atime, timespec mtime) {
  // Written before the times are set, because creating or writing the file would stamp it with the
  // current time.
  write_file(path, "");
  timespec times[2] = {atime, mtime};
  // A failed ASSERT returns from this helper only; the calling test carries on.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// SetUp runs before each test, so each gets its own fresh set of files and may add to it.
class TestFilePrimaries : public ::testing::Test {
 protected:
  scratch_dir dir;
  bool have_block_device = false;

  void SetUp() override {
    write_file(dir / "reg", "data");
    write_file(dir / "empty", "");
    ASSERT_EQ(mkdir((dir / "dir").c_str(), 0755), 0);
    // Link targets are relative to the directory holding the link, so these resolve whatever the
    // working directory of the test runner is.
    ASSERT_EQ(symlink("reg", (dir / "link").c_str()), 0);
    ASSERT_EQ(symlink("dir", (dir / "dirlink").c_str()), 0);
    ASSERT_EQ(symlink("missing", (dir / "dangling").c_str()), 0);
    ASSERT_EQ(link((dir / "reg").c_str(), (dir / "hard").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    ASSERT_TRUE(make_socket(dir / "sock"));
    write_file(dir / "setuid", "", 04755);
    write_file(dir / "setgid", "", 02755);
    ASSERT_EQ(mkdir((dir / "sticky").c_str(), 0755), 0);
    // mkdir's mode is reduced by the umask (01777 under 022 would lose the write bits for group
    // and others); chmod sets exactly these bits.
    ASSERT_EQ(chmod((dir / "sticky").c_str(), 01777), 0);
    // Not asserted, since making a device node takes privilege; FileTypes reads the flag and skips
    // its last rows instead.
    have_block_device = mknod((dir / "blk").c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0;
  }

  void check(const std::vector<expected_run>& table) { check_runs(table, dir.path); }
};

TEST_F(TestFilePrimaries, FileTypes) {
  // "dangling" separates the two ways of looking: -e follows the link to a missing target and is
  // false, while -h and -L examine the link itself and are true.
  check({
      {{"-e", "reg"}, 0, ""},       {{"-e", "dir"}, 0, ""},       {{"-e", "link"}, 0, ""},
      {{"-e", "dangling"}, 1, ""},  {{"-e", "missing"}, 1, ""},   {{"-e", ""}, 1, ""},
      {{"-f", "reg"}, 0, ""},       {{"-f", "link"}, 0, ""},      {{"-f", "dir"}, 1, ""},
      {{"-f", "fifo"}, 1, ""},      {{"-f", "/dev/null"}, 1, ""}, {{"-f", "missing"}, 1, ""},
      {{"-d", "dir"}, 0, ""},       {{"-d", "dirlink"}, 0, ""},   {{"-d", "reg"}, 1, ""},
      {{"-d", "missing"}, 1, ""},   {{"-h", "link"}, 0, ""},      {{"-h", "dangling"}, 0, ""},
      {{"-h", "reg"}, 1, ""},       {{"-h", "missing"}, 1, ""},   {{"-L", "dangling"}, 0, ""},
      {{"-L", "dir"}, 1, ""},       {{"-p", "fifo"}, 0, ""},      {{"-p", "reg"}, 1, ""},
      {{"-S", "sock"}, 0, ""},      {{"-S", "reg"}, 1, ""},       {{"-S", "fifo"}, 1, ""},
      {{"-c", "/dev/null"}, 0, ""}, {{"-c", "reg"}, 1, ""},       {{"-c", "missing"}, 1, ""},
      {{"-b", "reg"}, 1, ""},       {{"-b", "/dev/null"}, 1, ""}, {{"-b", "missing"}, 1, ""},
      {{"-s", "reg"}, 0, ""},       {{"-s", "empty"}, 1, ""},     {{"-s", "missing"}, 1, ""},
  });
  // GTEST_SKIP returns from the test, so this must stay below the table above. The user id only
  // selects the message: root may be refused too.
  if (!have_block_device)
    GTEST_SKIP() << (geteuid() != 0 ? "creating a block device node needs root"
                                    : "cannot create a block device node here");
  check({{{"-b", "blk"}, 0, ""}, {{"-c", "blk"}, 1, ""}});
}

TEST_F(TestFilePrimaries, ModeBits) {
  check({
      {{"-u", "setuid"}, 0, ""},
      {{"-u", "setgid"}, 1, ""},
      {{"-u", "reg"}, 1, ""},
      {{"-g", "setgid"}, 0, ""},
      {{"-g", "setuid"}, 1, ""},
      {{"-g", "reg"}, 1, ""},
      {{"-k", "sticky"}, 0, ""},
      {{"-k", "dir"}, 1, ""},
      {{"-k", "missing"}, 1, ""},
  });
}

TEST_F(TestFilePrimaries, OwnerAndGroupAgainstEffectiveIds) {
  SKIP_WITHOUT_UNPRIVILEGED_CHILD();
  write_file(dir / "nobodys", "");
  ASSERT_EQ(chown((dir / "nobodys").c_str(), nobody, nobody), 0);
  check({
      {{"-O", "reg"}, 0, ""},
      {{"-O", "nobodys"}, 1, ""},
      {{"-O", "missing"}, 1, ""},
      {{"-G", "reg"}, 0, ""},
      {{"-G", "nobodys"}, 1, ""},
      {{"-G", "missing"}, 1, ""},
  });
  // The same two files with the answers reversed: run as their owner, "nobodys" is now true and
  // "reg" false.
  run_spec spec = test_spec({}, dir.path);
  run_as_unprivileged(spec);
  for (const char* op : {"-O", "-G"}) {
    spec.argv = {"test", op, "nobodys"};
    EXPECT_EQ(run_process(spec).status, 0) << op;
    spec.argv = {"test", op, "reg"};
    EXPECT_EQ(run_process(spec).status, 1) << op;
  }
}

TEST_F(TestFilePrimaries, AccessAsUnprivilegedUser) {
  SKIP_WITHOUT_UNPRIVILEGED_CHILD();
  write_file(dir / "r644", "", 0644);
  write_file(dir / "x755", "", 0755);
  write_file(dir / "p600", "", 0600);
  write_file(dir / "w200", "", 0200);
  ASSERT_EQ(chown((dir / "w200").c_str(), nobody, nobody), 0);
  struct case_ {
    const char* op;
    const char* name;
    int status;
  };
  // The user owns only w200, whose owner bits allow writing but not reading. For the rest the bits
  // for others decide: 4 in 0644 grants reading alone, 0 in 0600 grants nothing.
  const case_ cases[] = {
      {"-r", "r644", 0}, {"-w", "r644", 1}, {"-x", "r644", 1},
      {"-x", "x755", 0}, {"-r", "p600", 1}, {"-w", "p600", 1},
      {"-w", "w200", 0}, {"-r", "w200", 1}, {"-r", "missing", 1},
  };
  run_spec spec = test_spec({}, dir.path);
  run_as_unprivileged(spec);
  for (const case_& c : cases) {
    spec.argv = {"test", c.op, c.name};
    run_result r = run_process(spec);
    EXPECT_EQ(r.status, c.status) << c.op << " " << c.name << " as uid 65534";
    EXPECT_EQ(r.err, "");
  }
  if (geteuid() != 0) GTEST_SKIP() << "the privileged cases need root";
  write_file(dir / "none", "", 0);
  // Root passes read and write checks even at mode 0, but execution needs at least one execute
  // bit, so "none" fails -x and x755 passes.
  check({{{"-r", "none"}, 0, ""},
         {{"-w", "none"}, 0, ""},
         {{"-x", "none"}, 1, ""},
         {{"-x", "x755"}, 0, ""}});
}

TEST_F(TestFilePrimaries, ModificationTimesToTheNanosecond) {
  make_file_with_times(dir / "old", {1000, 0}, {1000, 500});
  make_file_with_times(dir / "new", {1000, 0}, {1000, 501});
  // Equal to "new" to the nanosecond, so neither -nt nor -ot may hold between them.
  make_file_with_times(dir / "same", {1000, 0}, {1000, 501});
  ASSERT_EQ(symlink("old", (dir / "oldlink").c_str()), 0);
  // "old" and "new" differ by one nanosecond (500 against 501), so comparing whole seconds would
  // fail the first row. An existing file counts as newer than a missing one; with both missing,
  // both answers are false.
  check({
      {{"new", "-nt", "old"}, 0, ""},
      {{"old", "-nt", "new"}, 1, ""},
      {{"new", "-ot", "old"}, 1, ""},
      {{"old", "-ot", "new"}, 0, ""},
      {{"new", "-nt", "same"}, 1, ""},
      {{"new", "-ot", "same"}, 1, ""},
      {{"new", "-nt", "oldlink"}, 0, ""},  // links are followed
      {{"old", "-nt", "missing"}, 0, ""},
      {{"missing", "-nt", "old"}, 1, ""},
      {{"missing", "-nt", "gone"}, 1, ""},
      {{"missing", "-ot", "old"}, 0, ""},
      {{"old", "-ot", "missing"}, 1, ""},
      {{"missing", "-ot", "gone"}, 1, ""},
  });
}

TEST_F(TestFilePrimaries, ModifiedSinceLastRead) {
  make_file_with_times(dir / "written", {2000, 100}, {2000, 101});
  make_file_with_times(dir / "read", {2000, 101}, {2000, 100});
  make_file_with_times(dir / "both", {2000, 100}, {2000, 100});
  // True only when modification is strictly later than access: 101 over 100 holds, equal times do
  // not.
  check({
      {{"-N", "written"}, 0, ""},
      {{"-N", "read"}, 1, ""},
      {{"-N", "both"}, 1, ""},
      {{"-N", "missing"}, 1, ""},
  });
}

TEST_F(TestFilePrimaries, SameFile) {
  // Names that cannot be resolved are never the same file, even when both operands are spelled
  // alike.
  check({
      {{"reg", "-ef", "hard"}, 0, ""},
      {{"reg", "-ef", "reg"}, 0, ""},
      {{"link", "-ef", "reg"}, 0, ""},
      {{"reg", "-ef", "empty"}, 1, ""},
      {{"reg", "-ef", "missing"}, 1, ""},
      {{"missing", "-ef", "missing"}, 1, ""},
      {{"dangling", "-ef", "dangling"}, 1, ""},
  });
}

// The inode number alone does not make the same file: the roots of two
// file systems often share one (/proc and /sys both have inode 1).
TEST(TestSameFilePrimary, SameInodeOnAnotherDeviceIsAnotherFile) {
  struct stat proc, sys;
  // Without equal inodes on different devices, the first row below would pass without testing the
  // device comparison.
  if (stat("/proc", &proc) != 0 || stat("/sys", &sys) != 0 || proc.st_ino != sys.st_ino ||
      proc.st_dev == sys.st_dev)
    GTEST_SKIP() << "/proc and /sys do not share an inode number on two devices here";
  check_runs({
      {{"/proc", "-ef", "/sys"}, 1, ""},
      {{"/proc", "-ef", "/proc/."}, 0, ""},
  });
}

TEST(TestTerminalPrimary, DescriptorOperand) {
  // Numbers too large for a descriptor are still valid integers and give 1, not 2; 2147483648 is
  // one past the largest 32-bit int.
  check_runs({
      {{"-t", "0"}, 1, ""},  // standard input is a pipe
      {{"-t", "-1"}, 1, ""},
      {{"-t", "2147483648"}, 1, ""},
      {{"-t", "99999999999"}, 1, ""},
      {{"-t", "999999999999999999999999999"}, 1, ""},
      {{"-t", "x"}, 2, "test: invalid integer 'x'\n"},
      {{"-t", ""}, 2, "test: invalid integer ''\n"},
      {{"-t", "1x"}, 2, "test: invalid integer '1x'\n"},
      {{"-t"}, 0, ""},  // one argument: a non-empty string
  });
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  // The terminal side can be opened only after it has been granted and unlocked.
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
    GTEST_SKIP() << "no pseudo-terminal available";
  int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  // The terminal is standard input; standard output is /dev/null.
  run_spec spec = test_spec({});
  spec.in = stream_setup::descriptor;
  spec.in_descriptor = terminal;
  spec.out = stream_setup::dev_null;
  // Blanks around the number, a sign and leading zeros are accepted; all four spell descriptor 0.
  for (const char* operand : {"0", " +0 ", "-0", "00"}) {
    spec.argv = {"test", "-t", operand};
    run_result r = run_process(spec);
    EXPECT_EQ(r.status, 0) << operand;
    EXPECT_EQ(r.err, "");
  }
  // /dev/null is a character device but no terminal.
  spec.argv = {"test", "-t", "1"};
  EXPECT_EQ(run_process(spec).status, 1);
  // Both ends stay open until the last run, as closing the master hangs up the terminal.
  close(terminal);
  close(master);
}

}  // namespace
