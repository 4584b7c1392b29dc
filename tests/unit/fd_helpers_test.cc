// SPDX-License-Identifier: MIT
// The descriptor helpers never hand out 0, 1 or 2, even to a process started
// with a standard descriptor closed, and report failures unchanged.

#include "lib/fd_helpers.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/scratch.h"

namespace {

// Set by a test to make the next directory stream fail.
int fail_fdopendir_with = 0;

}  // namespace

// The helpers call fdopendir through the executable, so this definition lets
// a test make it fail on an opened directory.
extern "C" DIR* fdopendir(int fd) {
  if (fail_fdopendir_with != 0) {
    errno = fail_fdopendir_with;
    fail_fdopendir_with = 0;
    return nullptr;
  }
  using fdopendir_fn = DIR* (*)(int);
  static fdopendir_fn real = reinterpret_cast<fdopendir_fn>(dlsym(RTLD_NEXT, "fdopendir"));
  return real(fd);
}

namespace {

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Runs body with descriptor 0 closed, restoring it afterwards.
template <typename Body>
void with_stdin_closed(Body body) {
  int saved = dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  close(STDIN_FILENO);
  body();
  dup2(saved, STDIN_FILENO);
  close(saved);
}

TEST(FdHelpers, NeverReturnAClosedStandardDescriptor) {
  scratch_dir dir;
  write_file(dir / "f", "data");
  int dir_fd = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir_fd, 3);

  with_stdin_closed([&] {
    int fd = open_keeping_std_free((dir / "f").c_str(), O_RDONLY);
    EXPECT_GE(fd, 3);
    EXPECT_FALSE(is_open(STDIN_FILENO));
    char byte;
    EXPECT_EQ(read(fd, &byte, 1), 1);
    EXPECT_FALSE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    close(fd);

    // A descriptor asked for close-on-exec keeps it when it is moved.
    fd = open_keeping_std_free(dir.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(fd, 3);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    close(fd);
    fd = openat_keeping_std_free(dir_fd, "f", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 3);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    close(fd);

    mode_t old_mask = umask(0);
    fd = openat_keeping_std_free(dir_fd, "new", O_WRONLY | O_CREAT | O_EXCL, 0640);
    umask(old_mask);
    EXPECT_GE(fd, 3);
    EXPECT_FALSE(is_open(STDIN_FILENO));
    struct stat status;
    ASSERT_EQ(fstat(fd, &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    close(fd);

    int stream_fd = -1;
    DIR* stream = open_directory_stream_at(dir_fd, ".", 0, &stream_fd);
    ASSERT_NE(stream, nullptr);
    EXPECT_GE(stream_fd, 3);
    EXPECT_EQ(dirfd(stream), stream_fd);
    EXPECT_FALSE(is_open(STDIN_FILENO));
    EXPECT_TRUE(fcntl(stream_fd, F_GETFD) & FD_CLOEXEC);
    closedir(stream);
  });
  close(dir_fd);
}

TEST(FdHelpers, FailedOpenKeepsItsError) {
  scratch_dir dir;
  write_file(dir / "f", "");
  errno = 0;
  EXPECT_EQ(open_keeping_std_free((dir / "missing").c_str(), O_RDONLY), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(
      openat_keeping_std_free(AT_FDCWD, (dir / "f").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600),
      -1);
  EXPECT_EQ(errno, EEXIST);

  int fd_out = -7;
  EXPECT_EQ(open_directory_stream_at(AT_FDCWD, (dir / "f").c_str(), 0, &fd_out), nullptr);
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_EQ(fd_out, -7);
}

TEST(FdHelpers, FailedStreamClosesItsDescriptor) {
  scratch_dir dir;
  // The descriptor the helper opens is the lowest free one.
  int probe = dup(STDERR_FILENO);
  close(probe);
  fail_fdopendir_with = EMFILE;
  int fd_out = -7;
  errno = 0;
  EXPECT_EQ(open_directory_stream_at(AT_FDCWD, dir.path.c_str(), 0, &fd_out), nullptr);
  EXPECT_EQ(errno, EMFILE);
  EXPECT_EQ(fd_out, -7);
  EXPECT_FALSE(is_open(probe));
}

}  // namespace
