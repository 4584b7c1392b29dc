/* The least a copy with install's data path can do, for comparison: open the
   source, create the destination, copy_file_range over the data (extent by
   extent with SEEK_DATA/SEEK_HOLE when the source has holes), set the size,
   fchmod, close. Usage: minimal_copy SOURCE DEST, or minimal_copy SOURCE...
   DIRECTORY. No error recovery: any failure ends the run with status 1. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static void fail(const char* what, const char* name) {
  fprintf(stderr, "minimal_copy: %s %s: %s\n", what, name, strerror(errno));
  exit(1);
}

static void copy_range(int in, int out, off_t length, const char* name) {
  while (length > 0) {
    ssize_t n = copy_file_range(in, NULL, out, NULL, (size_t)length, 0);
    if (n < 0) fail("copy_file_range", name);
    if (n == 0) return;
    length -= n;
  }
}

static void copy_one(const char* src, const char* dst) {
  int in = open(src, O_RDONLY);
  if (in < 0) fail("open", src);
  struct stat st;
  if (fstat(in, &st) != 0) fail("fstat", src);
  int out = open(dst, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (out < 0) fail("create", dst);
  if (st.st_blocks < st.st_size / 512) {
    off_t data = lseek(in, 0, SEEK_DATA);
    while (data >= 0) {
      off_t hole = lseek(in, data, SEEK_HOLE);
      if (hole < 0) fail("lseek", src);
      if (lseek(in, data, SEEK_SET) < 0 || lseek(out, data, SEEK_SET) < 0) fail("lseek", src);
      copy_range(in, out, hole - data, dst);
      data = lseek(in, hole, SEEK_DATA);
    }
    if (errno != ENXIO) fail("lseek", src);
    if (ftruncate(out, st.st_size) != 0) fail("ftruncate", dst);
  } else {
    copy_range(in, out, st.st_size, dst);
  }
  if (fchmod(out, 0755) != 0) fail("fchmod", dst);
  if (close(out) != 0) fail("close", dst);
  close(in);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: minimal_copy SOURCE... DEST\n");
    return 1;
  }
  if (argc == 3) {
    copy_one(argv[1], argv[2]);
    return 0;
  }
  const char* dir = argv[argc - 1];
  size_t dir_length = strlen(dir);
  for (int i = 1; i < argc - 1; ++i) {
    const char* base = strrchr(argv[i], '/');
    base = base ? base + 1 : argv[i];
    char* dst = malloc(dir_length + strlen(base) + 2);
    if (dst == NULL) return 1;
    sprintf(dst, "%s/%s", dir, base);
    copy_one(argv[i], dst);
    free(dst);
  }
  return 0;
}
