// SPDX-License-Identifier: MIT
// Opening files and directories without ever landing on descriptors 0, 1 or
// 2: a descriptor the kernel hands out there is moved to the lowest free
// descriptor at or above 3.

#include "lib/fd_helpers.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Moves a new descriptor off the standard descriptors.  The low descriptor is
// closed again either way, so the invoking process's closed stream stays
// closed; the errno of a failed duplication survives that close.  A plain
// duplicate would lose close-on-exec, and a descriptor the caller meant to
// keep from the strip program would then reach it.
int keep_std_free(int fd, int flags) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  int moved = fcntl(fd, (flags & O_CLOEXEC) ? F_DUPFD_CLOEXEC : F_DUPFD, STDERR_FILENO + 1);
  close_keeping_errno(fd);
  return moved;
}

}  // namespace

void close_keeping_errno(int fd) {
  int saved_errno = errno;
  close(fd);
  errno = saved_errno;
}

int open_keeping_std_free(const char* name, int flags) {
  return keep_std_free(open(name, flags), flags);
}

int openat_keeping_std_free(int dir_fd, const char* name, int flags, mode_t mode) {
  // An unnamed file takes a mode too.
  bool creating = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  int fd = creating ? openat(dir_fd, name, flags, mode) : openat(dir_fd, name, flags);
  return keep_std_free(fd, flags);
}

DIR* open_directory_stream_at(int dir_fd, const char* name, int extra_flags, int* fd_out) {
  int fd = openat_keeping_std_free(
      dir_fd, name, extra_flags | O_RDONLY | O_NOCTTY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* stream = fdopendir(fd);
  if (stream == nullptr) {
    close_keeping_errno(fd);
    return nullptr;
  }
  *fd_out = fd;
  return stream;
}
