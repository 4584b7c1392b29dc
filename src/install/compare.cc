// SPDX-License-Identifier: MIT
// The -C comparison: whether an installed file already matches its source in
// everything install would set (type, special bits, size, mode, owner, group,
// security context, content).  Cheap metadata tests run before any content is
// read, and the content is compared block by block in two fixed buffers, so
// the comparison allocates nothing.
#include <errno.h>
#include <fcntl.h>
#include <selinux/selinux.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/fd_helpers.h"
#include "src/context/security_context.h"
#include "src/copy/copy_options.h"
#include "src/install/compare.h"
#include "src/install/settings.h"

namespace {

char source_block[compare_block_size];
char installed_block[compare_block_size];

constexpr mode_t special_bits = S_ISUID | S_ISGID | S_ISVTX;

// The id a file must carry to match: the one asked for, or the process's real
// id.  False when the real id cannot be told.
bool expected_owner(uid_t* out) {
  if (new_owner != static_cast<uid_t>(-1)) {
    *out = new_owner;
    return true;
  }
  errno = 0;
  uid_t uid = getuid();
  if (uid == static_cast<uid_t>(-1) && errno != 0) return false;
  *out = uid;
  return true;
}

bool expected_group(gid_t* out) {
  if (new_group != static_cast<gid_t>(-1)) {
    *out = new_group;
    return true;
  }
  errno = 0;
  gid_t gid = getgid();
  if (gid == static_cast<gid_t>(-1) && errno != 0) return false;
  *out = gid;
  return true;
}

bool attributes_match(const struct stat& src, const struct stat& dst) {
  if (!S_ISREG(src.st_mode) || !S_ISREG(dst.st_mode)) return false;
  if ((src.st_mode | dst.st_mode) & special_bits) return false;
  if (src.st_size != dst.st_size) return false;
  if ((dst.st_mode & 07777) != file_mode) return false;
  uid_t uid;
  if (!expected_owner(&uid) || dst.st_uid != uid) return false;
  gid_t gid;
  if (!expected_group(&gid) || dst.st_gid != gid) return false;
  return true;
}

bool contexts_match(const char* source, const char* dest_name) {
  char* src_context = nullptr;
  if (get_file_context(source, &src_context) < 0) return false;
  char* dst_context = nullptr;
  if (get_file_context(dest_name, &dst_context) < 0) {
    freecon(src_context);
    return false;
  }
  bool same = strcmp(src_context, dst_context) == 0;
  freecon(src_context);
  freecon(dst_context);
  return same;
}

// A read error is never taken for the end of a file: a source that cannot be
// read would otherwise look identical to its installed copy, and the stale
// copy would stay in place with a success status.  Copying again reports
// the error where it can be seen.
bool contents_match(int src_fd, int dst_fd) {
  for (;;) {
    errno = 0;
    size_t n = read_up_to(src_fd, source_block);
    if (errno != 0) return false;
    if (n == 0) return true;
    size_t m = read_up_to(dst_fd, installed_block);
    if (errno != 0) return false;
    if (m != n || memcmp(source_block, installed_block, n) != 0) return false;
  }
}

}  // namespace

size_t read_up_to(int fd, char* buffer) {
  size_t have = 0;
  while (have < compare_block_size) {
    ssize_t n = read(fd, buffer + have, compare_block_size - have);
    if (n == 0) {
      errno = 0;
      break;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    have += static_cast<size_t>(n);
  }
  return have;
}

namespace {

// Opens a file of the comparison, checking that it is the one examined: a
// FIFO or another file put at the name meanwhile must neither block the open
// nor be taken for the examined file.
int open_examined(int dir_fd, const char* name, const struct stat& examined) {
  int fd = openat_keeping_std_free(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat opened;
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != examined.st_dev ||
      opened.st_ino != examined.st_ino) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool copy_is_needed(const char* source, int dir_fd, const char* dest_base, const char* dest_name,
                    const copy_options* options, int* installed_fd, struct stat* installed_status) {
  if (file_mode & ~static_cast<mode_t>(S_IFMT | 0777)) return true;

  struct stat src_status;
  struct stat dst_status;
  if (lstat(source, &src_status) != 0 ||
      fstatat(dir_fd, dest_base, &dst_status, AT_SYMLINK_NOFOLLOW) != 0)
    return true;
  if (!attributes_match(src_status, dst_status)) return true;

  if (selinux_on && options->keep_context && !contexts_match(source, dest_name)) return true;

  int src_fd = open_examined(AT_FDCWD, source, src_status);
  if (src_fd < 0) return true;
  int dst_fd = open_examined(dir_fd, dest_base, dst_status);
  if (dst_fd < 0) {
    close(src_fd);
    return true;
  }
  bool same = contents_match(src_fd, dst_fd);
  close(src_fd);
  if (!same) {
    close(dst_fd);
    return true;
  }
  *installed_fd = dst_fd;
  *installed_status = dst_status;
  return false;
}
