/* Pins three races of installing a file, loaded with LD_PRELOAD by tests only:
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
 *   RACE_VANISH_AT=NAME: just before the first unlinkat, renameat or
 *       renameat2 whose (old) name is NAME, NAME is removed, so the file
 *       install examined is gone when it is moved out of the way.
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
#include <sys/syscall.h>
#include <unistd.h>

static int swapped;
static int dangled;
static int vanished;

static void before_moving_away(int dir_fd, const char* name) {
  const char* vanish = getenv("RACE_VANISH_AT");
  if (!vanished && vanish && strcmp(name, vanish) == 0) {
    vanished = 1;
    /* The system call itself: the interposed unlinkat would come back here. */
    if (syscall(SYS_unlinkat, dir_fd, name, 0) != 0) perror("race double: unlinkat");
  }
}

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

typedef int unlinkat_fn(int, const char*, int);
typedef int renameat_fn(int, const char*, int, const char*);
typedef int renameat2_fn(int, const char*, int, const char*, unsigned int);

int unlinkat(int dir_fd, const char* name, int flags) {
  before_moving_away(dir_fd, name);
  unlinkat_fn* real = (unlinkat_fn*)dlsym(RTLD_NEXT, "unlinkat");
  return real(dir_fd, name, flags);
}

int renameat(int old_dir_fd, const char* old_name, int new_dir_fd, const char* new_name) {
  before_moving_away(old_dir_fd, old_name);
  renameat_fn* real = (renameat_fn*)dlsym(RTLD_NEXT, "renameat");
  return real(old_dir_fd, old_name, new_dir_fd, new_name);
}

int renameat2(int old_dir_fd, const char* old_name, int new_dir_fd, const char* new_name,
              unsigned int flags) {
  before_moving_away(old_dir_fd, old_name);
  renameat2_fn* real = (renameat2_fn*)dlsym(RTLD_NEXT, "renameat2");
  return real(old_dir_fd, old_name, new_dir_fd, new_name, flags);
}
