// SPDX-License-Identifier: MIT
/* The bare programs install and test are measured against: the system calls
   the work itself needs and nothing else (no locale, no security library, no
   option parsing, no checks of the names).

   minimal_copy [--clone] SOURCE DEST, or minimal_copy [--clone] SOURCE...
   DIRECTORY, copies each file: open the source, fstat it, create the
   destination exclusively with mode 0600, copy the data, fchmod it to 0755,
   close both. The data goes through copy_file_range, extent by extent at
   the extents' own offsets for a sparse source (SEEK_DATA/SEEK_HOLE, then
   ftruncate to the size); with --clone through one FICLONE instead.

   minimal_copy --is-file NAME does what test -f NAME needs: one stat; the
   status is 0 for a regular file, else 1.

   Any failure of a copy ends the run with status 1. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

static int clone_files;

static void fail(const char* what, const char* name) {
  fprintf(stderr, "minimal_copy: %s %s: %s\n", what, name, strerror(errno));
  exit(1);
}

/* Copies length bytes from *in_offset to *out_offset, or between the
   current offsets where they are null. */
static void copy_range(int in, off_t* in_offset, int out, off_t* out_offset, off_t length,
                       const char* name) {
  while (length > 0) {
    ssize_t n = copy_file_range(in, in_offset, out, out_offset, (size_t)length, 0);
    if (n < 0) fail("copy_file_range", name);
    if (n == 0) return;
    length -= n;
  }
}

static void copy_extents(int in, int out, const struct stat* st, const char* name) {
  off_t data = lseek(in, 0, SEEK_DATA);
  while (data >= 0) {
    off_t hole = lseek(in, data, SEEK_HOLE);
    if (hole < 0) fail("lseek", name);
    off_t in_offset = data, out_offset = data;
    copy_range(in, &in_offset, out, &out_offset, hole - data, name);
    data = lseek(in, hole, SEEK_DATA);
  }
  if (errno != ENXIO) fail("lseek", name);
  if (ftruncate(out, st->st_size) != 0) fail("ftruncate", name);
}

static void copy_one(int dir_fd, const char* src, const char* dst) {
  struct stat st;
  int in = open(src, O_RDONLY);
  if (in < 0) fail("open", src);
  if (fstat(in, &st) != 0) fail("fstat", src);
  int out = openat(dir_fd, dst, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (out < 0) fail("create", dst);
  if (clone_files) {
    if (ioctl(out, FICLONE, in) != 0) fail("clone", dst);
  } else if (st.st_blocks < st.st_size / 512) {
    copy_extents(in, out, &st, dst);
  } else {
    copy_range(in, NULL, out, NULL, st.st_size, dst);
  }
  if (fchmod(out, 0755) != 0) fail("fchmod", dst);
  if (close(out) != 0) fail("close", dst);
  close(in);
}

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--is-file") == 0) {
    struct stat st;
    return stat(argv[2], &st) == 0 && S_ISREG(st.st_mode) ? 0 : 1;
  }
  if (argc > 1 && strcmp(argv[1], "--clone") == 0) {
    clone_files = 1;
    argv++;
    argc--;
  }
  if (argc < 3) {
    fprintf(stderr, "usage: minimal_copy [--clone] SOURCE... DEST | --is-file NAME\n");
    return 1;
  }
  const char* last = argv[argc - 1];
  int dir_fd = open(last, O_RDONLY | O_PATH | O_DIRECTORY);
  if (dir_fd < 0) {
    if (argc != 3) fail("open", last);
    copy_one(AT_FDCWD, argv[1], last);
    return 0;
  }
  for (int i = 1; i < argc - 1; ++i) {
    const char* base = strrchr(argv[i], '/');
    copy_one(dir_fd, argv[i], base ? base + 1 : argv[i]);
  }
  return 0;
}
