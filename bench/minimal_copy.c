/* The baseline install is measured against: a program with no start-up work
   (no locale, no security library, no option parsing) that makes the same
   system calls install makes for each file, in the same order:

     stat source; lstat destination (twice when copying into a directory);
     open source; fstat; create destination exclusively with mode 0600;
     try a clone; fstat destination; copy the data (copy_file_range until it
     returns 0, or extent by extent with SEEK_DATA/SEEK_HOLE for a sparse
     source, then ftruncate); set the access ACL; close both; lstat the new
     destination when copying into a directory; chmod it to 0755.

   With --lean first it makes only the calls a bare copy needs (open, fstat,
   create, copy, fchmod, close), to show what install's checks cost.

   Usage: minimal_copy [--lean] SOURCE DEST, or minimal_copy [--lean]
   SOURCE... DIRECTORY. Any failure ends the run with status 1. */
#define _GNU_SOURCE
#include <errno.h>
#include <limits.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/xattr.h>
#include <unistd.h>

static int lean;

static void fail(const char* what, const char* name) {
  fprintf(stderr, "minimal_copy: %s %s: %s\n", what, name, strerror(errno));
  exit(1);
}

/* The access ACL that stands for mode 0600: owner rw-, group ---, other ---. */
static void set_acl_0600(int fd, const char* name) {
  struct {
    uint32_t version;
    struct { uint16_t tag, perm; uint32_t id; } __attribute__((packed)) entry[3];
  } __attribute__((packed)) acl = {2, {{0x01, 6, UINT32_MAX}, {0x04, 0, UINT32_MAX}, {0x20, 0, UINT32_MAX}}};
  if (fsetxattr(fd, "system.posix_acl_access", &acl, sizeof acl, 0) != 0) fail("fsetxattr", name);
}

static void copy_range(int in, int out, size_t length, const char* name) {
  for (;;) {
    ssize_t n = copy_file_range(in, NULL, out, NULL, length, 0);
    if (n < 0) fail("copy_file_range", name);
    if (n == 0 || (lean && (size_t)n == length)) return;
    if (lean) length -= (size_t)n;
  }
}

static void copy_extents(int in, int out, const struct stat* st, const char* name) {
  off_t data = lseek(in, 0, SEEK_DATA);
  if (!lean) posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
  off_t written = 0;
  while (data >= 0) {
    off_t hole = lseek(in, data, SEEK_HOLE);
    if (hole < 0) fail("lseek", name);
    if (lseek(in, data, SEEK_SET) < 0 || lseek(out, data - written, SEEK_CUR) < 0)
      fail("lseek", name);
    off_t length = hole - data;
    while (length > 0) {
      ssize_t n = copy_file_range(in, NULL, out, NULL, (size_t)length, 0);
      if (n <= 0) fail("copy_file_range", name);
      length -= n;
    }
    written = hole;
    data = lseek(in, hole, SEEK_DATA);
  }
  if (errno != ENXIO) fail("lseek", name);
  if (ftruncate(out, st->st_size) != 0) fail("ftruncate", name);
}

static void copy_one(int dir_fd, const char* src, const char* dst, int into_directory) {
  struct stat st, dst_st;
  if (!lean) {
    if (stat(src, &st) != 0) fail("stat", src);
    if (fstatat(dir_fd, dst, &dst_st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
      fail("exists", dst);
    if (into_directory) (void)fstatat(dir_fd, dst, &dst_st, AT_SYMLINK_NOFOLLOW);
  }
  int in = open(src, O_RDONLY);
  if (in < 0) fail("open", src);
  if (fstat(in, &st) != 0) fail("fstat", src);
  int out = openat(dir_fd, dst, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (out < 0) fail("create", dst);
  if (!lean) {
    (void)ioctl(out, FICLONE, in);
    if (fstat(out, &dst_st) != 0) fail("fstat", dst);
  }
  if (st.st_blocks < st.st_size / 512) {
    copy_extents(in, out, &st, dst);
  } else {
    if (!lean) posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    copy_range(in, out, lean ? (size_t)st.st_size : (size_t)SSIZE_MAX - (1 << 30), dst);
  }
  if (lean) {
    if (fchmod(out, 0755) != 0) fail("fchmod", dst);
  } else {
    set_acl_0600(out, dst);
  }
  if (close(out) != 0) fail("close", dst);
  close(in);
  if (!lean) {
    if (into_directory && fstatat(dir_fd, dst, &dst_st, AT_SYMLINK_NOFOLLOW) != 0)
      fail("lstat", dst);
    if (fchmodat(dir_fd, dst, 0755, 0) != 0) fail("fchmodat", dst);
  }
}

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--lean") == 0) {
    lean = 1;
    argv++;
    argc--;
  }
  if (argc < 3) {
    fprintf(stderr, "usage: minimal_copy [--lean] SOURCE... DEST\n");
    return 1;
  }
  const char* last = argv[argc - 1];
  int dir_fd = open(last, O_RDONLY | O_PATH | O_DIRECTORY);
  if (!lean) {
    umask(0);
    struct utsname u;
    uname(&u);  /* install asks the kernel release once, before its first in-kernel copy */
  }
  if (dir_fd < 0) {
    if (argc != 3) fail("open", last);
    copy_one(AT_FDCWD, argv[1], last, 0);
    return 0;
  }
  for (int i = 1; i < argc - 1; ++i) {
    const char* base = strrchr(argv[i], '/');
    copy_one(dir_fd, argv[i], base ? base + 1 : argv[i], 1);
  }
  return 0;
}
