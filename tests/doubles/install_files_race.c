/* Pins two races of installing a file, loaded with LD_PRELOAD by tests only:
 * something changes a name between install's examination of it and its use.
 *
 *   RACE_SWAP_SOURCE=NAME and RACE_SWAP_WITH=OTHER: just before the first
 *       read-only open of NAME (as passed to open or openat), OTHER is
 *       renamed onto NAME, so the file opened is not the one examined.
 *
 *   RACE_DANGLING_AT=NAME: just before the first creating open (O_CREAT) of
 *       NAME (as passed, relative to the call's directory descriptor), a
 *       symbolic link to a missing file is made at NAME.
 *
 * Each fault fires once per process. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int swapped;
static int dangled;

static void before_open(int dir_fd, const char* name, int flags) {
  const char* swap = getenv("RACE_SWAP_SOURCE");
  const char* with = getenv("RACE_SWAP_WITH");
  if (!swapped && swap && with && !(flags & O_CREAT) && strcmp(name, swap) == 0) {
    swapped = 1;
    if (rename(with, swap) != 0) perror("race double: rename");
  }
  const char* dangle = getenv("RACE_DANGLING_AT");
  if (!dangled && dangle && (flags & O_CREAT) && strcmp(name, dangle) == 0) {
    dangled = 1;
    if (symlinkat("race-double-missing-target", dir_fd, name) != 0)
      perror("race double: symlinkat");
  }
}

typedef int open_fn(const char*, int, ...);
typedef int openat_fn(int, const char*, int, ...);

static mode_t mode_argument(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
}

#define DEFINE_OPEN(NAME)                                         \
  int NAME(const char* name, int flags, ...) {                    \
    va_list args;                                                 \
    va_start(args, flags);                                        \
    mode_t mode = mode_argument(flags, args);                     \
    va_end(args);                                                 \
    before_open(AT_FDCWD, name, flags);                           \
    open_fn* real = (open_fn*)dlsym(RTLD_NEXT, #NAME);            \
    return real(name, flags, mode);                               \
  }

#define DEFINE_OPENAT(NAME)                                       \
  int NAME(int dir_fd, const char* name, int flags, ...) {        \
    va_list args;                                                 \
    va_start(args, flags);                                        \
    mode_t mode = mode_argument(flags, args);                     \
    va_end(args);                                                 \
    before_open(dir_fd, name, flags);                             \
    openat_fn* real = (openat_fn*)dlsym(RTLD_NEXT, #NAME);        \
    return real(dir_fd, name, flags, mode);                       \
  }

DEFINE_OPEN(open)
DEFINE_OPEN(open64)
DEFINE_OPENAT(openat)
DEFINE_OPENAT(openat64)
