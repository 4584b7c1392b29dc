// SPDX-License-Identifier: MIT
/* Pins three races of installing a file, loaded with LD_PRELOAD by tests only:
 * something changes a name between install's examination of it and its use.
 *
 *   RACE_SWAP_SOURCE=NAME and RACE_SWAP_WITH=OTHER: just before the first
 *       open of NAME for reading (as passed to open or openat; O_PATH opens
 *       do not count), OTHER is renamed onto NAME, so the file opened is not
 *       the one examined.
 *
 *   RACE_DANGLING_AT=NAME: just before the first creating open (O_CREAT) of
 *       NAME or the first renameat or renameat2 onto NAME (as passed,
 *       relative to the call's directory descriptor), a symbolic link to a
 *       missing file is made at NAME (replacing what is there).
 *
 *   RACE_VANISH_AT=NAME: just before the first unlinkat, renameat or
 *       renameat2 whose old or new name is NAME, NAME is removed, so the
 *       file install examined is gone when it is replaced or moved away.
 *
 *   RACE_SWAP_BEFORE=KIND:N, RACE_SWAP_DO=WHAT, RACE_SWAP_NAME=NAME and
 *   RACE_SWAP_TARGET=TARGET: just before the Nth call of a kind, NAME (a path
 *   relative to the working directory) is swapped, as another user of the
 *   directory could do at that moment.  Kinds: owner (fchown, fchownat,
 *   lchown, chown), mode (fchmod, fchmodat, chmod, fsetxattr), times (futimens,
 *   utimensat), unlink (unlinkat), rename (renameat, renameat2), mkdir, open
 *   (a non-creating open or openat of a name whose last component, trailing
 *   slashes aside, is RACE_SWAP_MATCH), create (the same for a creating
 *   open, O_TMPFILE included).  WHAT (a NAME that is not there yet is simply
 *   made):
 *       symlink  NAME becomes a symbolic link to TARGET;
 *       userlink the same, the link owned by uid and gid 65534;
 *       file     NAME becomes a different regular file holding "swapped",
 *                also linked as NAME.swapped;
 *       dirlink  the directory NAME moves to NAME.moved and NAME becomes a
 *                symbolic link to the directory TARGET;
 *       dir      the directory NAME moves to NAME.moved and NAME becomes
 *                another, empty directory of mode 0700;
 *       fifo     NAME becomes a FIFO.
 *
 *   RACE_NO_TMPFILE=1: every O_TMPFILE open fails with EOPNOTSUPP, as on a
 *       file system without unnamed files.
 *
 *   RACE_REPLACE_HIDDEN=1: just before the first fstatat or unlinkat of a
 *       name starting with ".install.", another file holding "swapped" is
 *       renamed onto that name, as another user of the directory could do.
 *
 * Each fault fires once per process. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

static int swapped;
static int dangled;
static int vanished;
static int swap_calls;
static int swap_done;

/* The system calls themselves: the interposed functions would count these. */
static int raw_unlink(const char* name) { return (int)syscall(SYS_unlinkat, AT_FDCWD, name, 0); }

/* A name that is not there yet is as good as removed: the swap plants it. */
static int raw_unlink_if_there(const char* name) {
  return raw_unlink(name) == 0 || errno == ENOENT;
}

static void swap_name(void) {
  const char* what = getenv("RACE_SWAP_DO");
  const char* name = getenv("RACE_SWAP_NAME");
  const char* target = getenv("RACE_SWAP_TARGET");
  if (what == NULL || name == NULL) return;
  char other[4096];
  int failed = 0;
  if (strcmp(what, "symlink") == 0 || strcmp(what, "userlink") == 0) {
    failed = !raw_unlink_if_there(name) || symlink(target, name) != 0 ||
             (strcmp(what, "userlink") == 0 &&
              syscall(SYS_fchownat, AT_FDCWD, name, 65534, 65534, AT_SYMLINK_NOFOLLOW) != 0);
  } else if (strcmp(what, "file") == 0) {
    snprintf(other, sizeof other, "%s.swapped", name);
    int fd = (int)syscall(SYS_openat, AT_FDCWD, other, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    /* OTHER stays as a second link, so that a test can see what became of
       the file swapped in. */
    failed = fd < 0 || write(fd, "swapped", 7) != 7 || close(fd) != 0 ||
             !raw_unlink_if_there(name) || link(other, name) != 0;
  } else if (strcmp(what, "dirlink") == 0) {
    snprintf(other, sizeof other, "%s.moved", name);
    failed = rename(name, other) != 0 || symlink(target, name) != 0;
  } else if (strcmp(what, "dir") == 0) {
    snprintf(other, sizeof other, "%s.moved", name);
    failed = rename(name, other) != 0 || (int)syscall(SYS_mkdirat, AT_FDCWD, name, 0700) != 0;
  } else if (strcmp(what, "fifo") == 0) {
    failed = !raw_unlink_if_there(name) || mkfifo(name, 0644) != 0;
  }
  if (failed) perror("race double: swap");
}

/* Counts a call of kind and swaps before the chosen one. */
static void before_call(const char* kind) {
  const char* before = getenv("RACE_SWAP_BEFORE");
  if (swap_done || before == NULL) return;
  size_t length = strlen(kind);
  if (strncmp(before, kind, length) != 0 || before[length] != ':') return;
  if (++swap_calls != atoi(before + length + 1)) return;
  swap_done = 1;
  swap_name();
}

static void before_named_call(const char* kind, const char* name) {
  const char* match = getenv("RACE_SWAP_MATCH");
  if (match == NULL) return;
  size_t end = strlen(name);
  while (end > 1 && name[end - 1] == '/') end--;
  size_t start = end;
  while (start > 0 && name[start - 1] != '/') start--;
  if (end - start == strlen(match) && strncmp(name + start, match, end - start) == 0)
    before_call(kind);
}

static void before_moving_away(int dir_fd, const char* name) {
  const char* vanish = getenv("RACE_VANISH_AT");
  if (!vanished && vanish && strcmp(name, vanish) == 0) {
    vanished = 1;
    /* The system call itself: the interposed unlinkat would come back here. */
    if (syscall(SYS_unlinkat, dir_fd, name, 0) != 0) perror("race double: unlinkat");
  }
}

static void dangle_at(int dir_fd, const char* name) {
  const char* dangle = getenv("RACE_DANGLING_AT");
  if (dangled || dangle == NULL || strcmp(name, dangle) != 0) return;
  dangled = 1;
  (void)syscall(SYS_unlinkat, dir_fd, name, 0);
  if (symlinkat("race-double-missing-target", dir_fd, name) != 0) perror("race double: symlinkat");
}

static int replaced_hidden;

static void before_unlinking(int dir_fd, const char* name) {
  if (replaced_hidden || getenv("RACE_REPLACE_HIDDEN") == NULL ||
      strncmp(name, ".install.", 9) != 0)
    return;
  replaced_hidden = 1;
  int fd =
      (int)syscall(SYS_openat, dir_fd, "race-double-other", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, "swapped", 7) != 7 || close(fd) != 0 ||
      syscall(SYS_renameat, dir_fd, "race-double-other", dir_fd, name) != 0)
    perror("race double: replace hidden");
}

static void before_open(int dir_fd, const char* name, int flags) {
  int creating = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
  before_named_call(creating ? "create" : "open", name);
  const char* swap = getenv("RACE_SWAP_SOURCE");
  const char* with = getenv("RACE_SWAP_WITH");
  if (!swapped && swap && with && !(flags & (O_CREAT | O_PATH)) && strcmp(name, swap) == 0) {
    swapped = 1;
    if (rename(with, swap) != 0) perror("race double: rename");
  }
  if (flags & O_CREAT) dangle_at(dir_fd, name);
}

static int refuse_tmpfile(int flags) {
  if ((flags & O_TMPFILE) != O_TMPFILE || getenv("RACE_NO_TMPFILE") == NULL) return 0;
  errno = EOPNOTSUPP;
  return 1;
}

typedef int open_fn(const char*, int, ...);
typedef int openat_fn(int, const char*, int, ...);

static mode_t mode_argument(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
}

#define DEFINE_OPEN(NAME)                              \
  int NAME(const char* name, int flags, ...) {         \
    va_list args;                                      \
    va_start(args, flags);                             \
    mode_t mode = mode_argument(flags, args);          \
    va_end(args);                                      \
    before_open(AT_FDCWD, name, flags);                \
    if (refuse_tmpfile(flags)) return -1;              \
    open_fn* real = (open_fn*)dlsym(RTLD_NEXT, #NAME); \
    return real(name, flags, mode);                    \
  }

#define DEFINE_OPENAT(NAME)                                \
  int NAME(int dir_fd, const char* name, int flags, ...) { \
    va_list args;                                          \
    va_start(args, flags);                                 \
    mode_t mode = mode_argument(flags, args);              \
    va_end(args);                                          \
    before_open(dir_fd, name, flags);                      \
    if (refuse_tmpfile(flags)) return -1;                  \
    openat_fn* real = (openat_fn*)dlsym(RTLD_NEXT, #NAME); \
    return real(dir_fd, name, flags, mode);                \
  }

DEFINE_OPEN(open)
DEFINE_OPEN(open64)
DEFINE_OPENAT(openat)
DEFINE_OPENAT(openat64)

typedef int mkdir_fn(const char*, mode_t);

int mkdir(const char* name, mode_t mode) {
  before_call("mkdir");
  mkdir_fn* real = (mkdir_fn*)dlsym(RTLD_NEXT, "mkdir");
  return real(name, mode);
}

typedef int unlinkat_fn(int, const char*, int);
typedef int renameat_fn(int, const char*, int, const char*);
typedef int renameat2_fn(int, const char*, int, const char*, unsigned int);

int unlinkat(int dir_fd, const char* name, int flags) {
  before_call("unlink");
  before_moving_away(dir_fd, name);
  before_unlinking(dir_fd, name);
  unlinkat_fn* real = (unlinkat_fn*)dlsym(RTLD_NEXT, "unlinkat");
  return real(dir_fd, name, flags);
}

int renameat(int old_dir_fd, const char* old_name, int new_dir_fd, const char* new_name) {
  before_call("rename");
  before_moving_away(old_dir_fd, old_name);
  before_moving_away(new_dir_fd, new_name);
  dangle_at(new_dir_fd, new_name);
  renameat_fn* real = (renameat_fn*)dlsym(RTLD_NEXT, "renameat");
  return real(old_dir_fd, old_name, new_dir_fd, new_name);
}

int renameat2(int old_dir_fd, const char* old_name, int new_dir_fd, const char* new_name,
              unsigned int flags) {
  before_call("rename");
  before_moving_away(old_dir_fd, old_name);
  before_moving_away(new_dir_fd, new_name);
  dangle_at(new_dir_fd, new_name);
  renameat2_fn* real = (renameat2_fn*)dlsym(RTLD_NEXT, "renameat2");
  return real(old_dir_fd, old_name, new_dir_fd, new_name, flags);
}

/* The attribute calls, old and new forms alike. */
#define DEFINE_CALL(KIND, RET, NAME, PARAMS, ARGS)              \
  RET NAME PARAMS {                                             \
    before_call(KIND);                                          \
    RET(*real) PARAMS = (RET(*) PARAMS)dlsym(RTLD_NEXT, #NAME); \
    return real ARGS;                                           \
  }

DEFINE_CALL("owner", int, fchown, (int fd, uid_t u, gid_t g), (fd, u, g))
DEFINE_CALL("owner", int, fchownat, (int d, const char* n, uid_t u, gid_t g, int f),
            (d, n, u, g, f))
DEFINE_CALL("owner", int, chown, (const char* n, uid_t u, gid_t g), (n, u, g))
DEFINE_CALL("owner", int, lchown, (const char* n, uid_t u, gid_t g), (n, u, g))
DEFINE_CALL("mode", int, fchmod, (int fd, mode_t m), (fd, m))
DEFINE_CALL("mode", int, fchmodat, (int d, const char* n, mode_t m, int f), (d, n, m, f))
DEFINE_CALL("mode", int, chmod, (const char* n, mode_t m), (n, m))
/* A mode set as an access ACL. */
DEFINE_CALL("mode", int, fsetxattr, (int fd, const char* n, const void* v, size_t s, int f),
            (fd, n, v, s, f))
DEFINE_CALL("times", int, futimens, (int fd, const struct timespec t[2]), (fd, t))
DEFINE_CALL("times", int, utimensat, (int d, const char* n, const struct timespec t[2], int f),
            (d, n, t, f))

typedef int fstatat_fn(int, const char*, struct stat*, int);

/* On 64-bit systems fstatat64 takes the same record. */
int fstatat(int dir_fd, const char* name, struct stat* status, int flags) {
  before_unlinking(dir_fd, name);
  fstatat_fn* real = (fstatat_fn*)dlsym(RTLD_NEXT, "fstatat");
  return real(dir_fd, name, status, flags);
}

int fstatat64(int dir_fd, const char* name, struct stat64* status, int flags) {
  before_unlinking(dir_fd, name);
  int (*real)(int, const char*, struct stat64*, int) =
      (int (*)(int, const char*, struct stat64*, int))dlsym(RTLD_NEXT, "fstatat64");
  return real(dir_fd, name, status, flags);
}
