// SPDX-License-Identifier: MIT
// The working-directory saver: a change and a restore find the directory by
// descriptor even after it was renamed; an unreadable working directory
// sends the work to a forked child whose status the restore returns.

#include "lib/savewd.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/output_capture.h"
#include "tests/support/scratch.h"

namespace {

ino_t inode_of(const std::string& name) {
  struct stat status;
  return stat(name.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Each test starts in a fresh directory tree and leaves the test process in
// the directory it started in.
class Savewd : public ::testing::Test {
 protected:
  void SetUp() override {
    start_fd = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(start_fd, 0);
    ASSERT_EQ(mkdir((dir / "a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "a/b").c_str(), 0755), 0);
    ASSERT_EQ(symlink("b", (dir / "a/link").c_str()), 0);
    ASSERT_EQ(chdir((dir / "a").c_str()), 0);
    wd.state = wd_initial;
  }
  void TearDown() override {
    EXPECT_EQ(fchdir(start_fd), 0);
    close(start_fd);
  }
  scratch_dir dir;
  int start_fd = -1;
  savewd wd;
};

TEST_F(Savewd, RestoreFindsTheDirectoryAfterItWasRenamed) {
  ASSERT_EQ(savewd_chdir(&wd, "b", 0, nullptr), 0);
  EXPECT_EQ(inode_of("."), inode_of(dir / "a/b"));
  EXPECT_EQ(wd.state, wd_fd_changed);

  ASSERT_EQ(rename((dir / "a").c_str(), (dir / "moved").c_str()), 0);
  EXPECT_EQ(savewd_restore(&wd, 0), 0);
  EXPECT_EQ(inode_of("."), inode_of(dir / "moved"));
  EXPECT_EQ(wd.state, wd_fd_saved);

  // The record serves further walks.
  ASSERT_EQ(savewd_chdir(&wd, "b", 0, nullptr), 0);
  EXPECT_EQ(savewd_restore(&wd, 0), 0);
  EXPECT_EQ(inode_of("."), inode_of(dir / "moved"));
  savewd_finish(&wd);
  EXPECT_EQ(wd.state, wd_final);
}

TEST_F(Savewd, RestoreWithoutChangeDoesNothing) {
  EXPECT_EQ(savewd_restore(&wd, 5), 0);
  EXPECT_EQ(wd.state, wd_initial);
  EXPECT_EQ(inode_of("."), inode_of(dir / "a"));
  savewd_finish(&wd);
  EXPECT_EQ(wd.state, wd_final);
}

TEST_F(Savewd, SkipIfOpenedHandsOverTheDescriptorWithoutChanging) {
  int open_result[2] = {-5, -5};
  ASSERT_EQ(savewd_chdir(&wd, "b", chdir_skip_if_opened, open_result), 0);
  EXPECT_EQ(inode_of("."), inode_of(dir / "a"));
  EXPECT_EQ(wd.state, wd_initial);
  ASSERT_GE(open_result[0], 3);
  EXPECT_EQ(open_result[1], 0);
  struct stat status;
  ASSERT_EQ(fstat(open_result[0], &status), 0);
  EXPECT_EQ(status.st_ino, inode_of(dir / "a/b"));
  close(open_result[0]);
  savewd_finish(&wd);
}

TEST_F(Savewd, FailedOpensAreReported) {
  // A final symbolic link is refused with chdir_no_follow, and nothing moves.
  errno = 0;
  EXPECT_EQ(savewd_chdir(&wd, "link", chdir_no_follow, nullptr), -1);
  EXPECT_TRUE(errno == ELOOP || errno == ENOTDIR) << errno;
  EXPECT_EQ(inode_of("."), inode_of(dir / "a"));

  int open_result[2] = {-5, -5};
  EXPECT_EQ(savewd_chdir(&wd, "missing", 0, open_result), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(open_result[0], -1);
  EXPECT_EQ(open_result[1], ENOENT);
  EXPECT_EQ(savewd_restore(&wd, 0), 0);
  savewd_finish(&wd);
}

TEST_F(Savewd, MisuseIsAnAssertionNamingTheModule) {
  savewd_finish(&wd);
  EXPECT_DEATH((void)savewd_restore(&wd, 0),
               "lib/savewd\\.cc:[0-9]+: .*savewd_restore.*Assertion `0' failed");
}

// Fixture of the permission cases: `locked` may be searched and written but
// not read by 65534, so "." cannot be opened there; `locked/sub` is open to
// all.
class SavewdUnreadable : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!can_drop_privileges() && access("/", W_OK) == 0)
      GTEST_SKIP() << "needs root (to drop to 65534) or a user that permissions bind";
    locked = dir / "locked";
    ASSERT_EQ(mkdir(locked.c_str(), 0311), 0);
    ASSERT_EQ(mkdir((locked + "/sub").c_str(), 0777), 0);
    ASSERT_EQ(chmod(locked.c_str(), 0311), 0);
    ASSERT_EQ(chmod((locked + "/sub").c_str(), 0777), 0);
    locked_inode = inode_of(locked);
    sub_inode = inode_of(locked + "/sub");
  }
  scratch_dir dir;
  std::string locked;
  ino_t locked_inode = 0;
  ino_t sub_inode = 0;
};

TEST_F(SavewdUnreadable, UnreadableDirectoryIsEnteredByName) {
  child_output child = run_in_child(
      [&] {
        savewd wd = {wd_initial, {}};
        int open_result[2];
        if (savewd_chdir(&wd, "locked", 0, open_result) != 0) return 10;
        if (open_result[0] != -1 || open_result[1] != EACCES) return 11;
        if (inode_of(".") != locked_inode) return 12;
        if (savewd_restore(&wd, 0) != 0) return 13;
        if (inode_of(".") != inode_of(dir.path)) return 14;
        savewd_finish(&wd);
        return 0;
      },
      child_user::unprivileged, dir.path);
  EXPECT_EQ(child.status, 0) << "signal " << child.signal;
}

TEST_F(SavewdUnreadable, WorkGoesToAChildWhoseStatusTheRestoreReturns) {
  child_output child = run_in_child(
      [&] {
        savewd wd = {wd_initial, {}};
        for (int round = 0; round < 2; round++) {
          // The second round asks for the directory's descriptor, which
          // only the worker keeps; it lands on the lowest free descriptor.
          int probe = dup(STDERR_FILENO);
          close(probe);
          int open_result[2] = {-5, -5};
          int result = savewd_chdir(&wd, "sub", 0, round == 1 ? open_result : nullptr);
          if (result == 0) {
            // The worker: it is in sub and leaves a trace of its work.
            if (wd.state != wd_forking || wd.val.child != 0) _exit(50);
            if (inode_of(".") != sub_inode) _exit(51);
            if (round == 1 && open_result[0] != probe) _exit(54);
            if (mkdir(round == 0 ? "made0" : "made1", 0755) != 0) _exit(52);
            (void)savewd_restore(&wd, round == 0 ? 7 : 0);
            _exit(53);
          }
          if (result != -2) return 10;
          if (wd.state != wd_forking || wd.val.child <= 0) return 11;
          if (inode_of(".") != locked_inode) return 12;
          if (round == 1 && (open_result[0] != -1 || fcntl(probe, F_GETFD) != -1)) return 16;
          if (savewd_restore(&wd, 0) != (round == 0 ? 7 : 0)) return 13;
          if (wd.val.child != -1) return 14;
        }
        savewd_finish(&wd);
        return wd.state == wd_final ? 0 : 15;
      },
      child_user::unprivileged, locked);
  EXPECT_EQ(child.status, 0) << "signal " << child.signal;
  EXPECT_EQ(inode_of(locked + "/sub/made0") != 0 && inode_of(locked + "/sub/made1") != 0, true);
}

TEST_F(SavewdUnreadable, ChildEndedBySignalIsPassedOn) {
  // The default action ends the waiting parent as well.
  child_output child = run_in_child(
      [&] {
        savewd wd = {wd_initial, {}};
        if (savewd_chdir(&wd, "sub", 0, nullptr) == 0) raise(SIGUSR1);
        (void)savewd_restore(&wd, 0);
        return 10;
      },
      child_user::unprivileged, locked);
  EXPECT_EQ(child.signal, SIGUSR1) << "status " << child.status;

  // A parent that survives the signal still reports a failure.
  child = run_in_child(
      [&] {
        signal(SIGUSR1, [](int) {});
        savewd wd = {wd_initial, {}};
        if (savewd_chdir(&wd, "sub", 0, nullptr) == 0) {
          signal(SIGUSR1, SIG_DFL);
          raise(SIGUSR1);
        }
        return savewd_restore(&wd, 0);
      },
      child_user::unprivileged, locked);
  EXPECT_EQ(child.status, 1) << "signal " << child.signal;
}

// The worker ends with _exit, past the at-exit check of lost output: it
// makes that check itself, and only for what it wrote.
TEST_F(SavewdUnreadable, WorkerThatLostItsOutputFails) {
  std::string log = locked + "/sub/stderr";
  for (bool worker_writes : {true, false}) {
    SCOPED_TRACE(worker_writes ? "the worker's line is lost" : "the parent's line is lost");
    child_output child = run_in_child(
        [&] {
          if (freopen(log.c_str(), "w", stderr) == nullptr) return 9;
          if (freopen("/dev/full", "w", stdout) == nullptr) return 8;
          if (!worker_writes) printf("parent's line\n");
          savewd wd = {wd_initial, {}};
          if (savewd_chdir(&wd, "sub", 0, nullptr) == 0) {
            if (worker_writes) printf("worker's line\n");
            (void)savewd_restore(&wd, 0);
            _exit(53);
          }
          int result = savewd_restore(&wd, 0);
          savewd_finish(&wd);
          // The parent's own loss is its at-exit check's to report.
          clearerr(stdout);
          return result;
        },
        child_user::unprivileged, locked);
    EXPECT_EQ(child.status, worker_writes ? 1 : 0) << "signal " << child.signal;
    std::string message = read_file(log);
    if (worker_writes) {
      EXPECT_NE(message.find(": write error: No space left on device\n"), std::string::npos)
          << message;
    } else {
      EXPECT_EQ(message, "");
    }
  }
}

TEST_F(SavewdUnreadable, ChildReapedElsewhereIsAFailureNotACrash) {
  // With SIGCHLD ignored the kernel reaps the worker itself.
  std::string log = locked + "/sub/stderr";
  child_output child = run_in_child(
      [&] {
        FILE* err = freopen(log.c_str(), "w", stderr);
        if (err == nullptr) return 9;
        signal(SIGCHLD, SIG_IGN);
        savewd wd = {wd_initial, {}};
        if (savewd_chdir(&wd, "sub", 0, nullptr) == 0) (void)savewd_restore(&wd, 0);
        int result = savewd_restore(&wd, 0);
        savewd_finish(&wd);
        return result;
      },
      child_user::unprivileged, locked);
  EXPECT_EQ(child.status, 1) << "signal " << child.signal;
  std::string message = read_file(log);
  EXPECT_NE(message.find(": cannot wait for child process "), std::string::npos) << message;
  EXPECT_NE(message.find(": No child processes\n"), std::string::npos) << message;
}

}  // namespace
