// SPDX-License-Identifier: MIT
/* Faults for the data copy, chosen by environment variables, for tests that
   preload this library into a program doing a copy:
     TRANSFER_FAULT_RELEASE=5.2.21      uname reports this kernel release
     TRANSFER_FAULT_SEEK_DATA=22        lseek(..., SEEK_DATA) fails with this errno
     TRANSFER_FAULT_COPY_RANGE=18       copy_file_range fails with this errno
     TRANSFER_FAULT_COPY_RANGE=forbid   copy_file_range aborts the process
     TRANSFER_FAULT_SHRINK=N:SIZE       before the Nth copy_file_range the source
                                        is truncated to SIZE bytes
     TRANSFER_FAULT_WRITE_ZERO=SUFFIX   write or pwrite to a file whose name ends
                                        in SUFFIX returns 0
     TRANSFER_FAULT_READ_EINTR=SUFFIX   every other read or pread of a file whose
                                        name ends in SUFFIX, the first included,
                                        fails with EINTR
     TRANSFER_FAULT_CLONE=28            the FICLONE ioctl fails with this errno
     TRANSFER_FAULT_FUTIMENS=38         futimens fails with this errno
     TRANSFER_FAULT_FUTIMENS=1:N        only the Nth call of futimens fails
     TRANSFER_FAULT_CLOSE=SUFFIX        close of a file whose name ends in SUFFIX
                                        closes it and then fails with EIO */
#undef _FILE_OFFSET_BITS
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <errno.h>
#include <linux/fs.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/utsname.h>
#include <unistd.h>

static void* next_symbol(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (symbol == NULL) abort();
  return symbol;
}

/* The name behind a descriptor, or an empty text. */
static void name_of(int fd, char* name, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, name, size - 1);
  name[n < 0 ? 0 : n] = '\0';
}

int uname(struct utsname* buf) {
  int (*real)(struct utsname*) = (int (*)(struct utsname*))next_symbol("uname");
  int result = real(buf);
  const char* release = getenv("TRANSFER_FAULT_RELEASE");
  if (result == 0 && release != NULL) {
    strncpy(buf->release, release, sizeof buf->release - 1);
    buf->release[sizeof buf->release - 1] = '\0';
  }
  return result;
}

static int seek_data_fault(int whence) {
  const char* fault = getenv("TRANSFER_FAULT_SEEK_DATA");
  if (whence != SEEK_DATA || fault == NULL) return 0;
  errno = atoi(fault);
  return 1;
}

off_t lseek(int fd, off_t offset, int whence) {
  if (seek_data_fault(whence)) return -1;
  off_t (*real)(int, off_t, int) = (off_t(*)(int, off_t, int))next_symbol("lseek");
  return real(fd, offset, whence);
}

off64_t lseek64(int fd, off64_t offset, int whence) {
  if (seek_data_fault(whence)) return -1;
  off64_t (*real)(int, off64_t, int) = (off64_t(*)(int, off64_t, int))next_symbol("lseek64");
  return real(fd, offset, whence);
}

static void shrink_source(int fd_in) {
  static int calls;
  const char* shrink = getenv("TRANSFER_FAULT_SHRINK");
  long at = 0;
  long long size = 0;
  if (shrink == NULL || sscanf(shrink, "%ld:%lld", &at, &size) != 2 || ++calls != at) return;
  char name[4096];
  name_of(fd_in, name, sizeof name);
  if (truncate(name, size) != 0) abort();
}

ssize_t copy_file_range(int fd_in, off64_t* off_in, int fd_out, off64_t* off_out, size_t len,
                        unsigned int flags) {
  const char* fault = getenv("TRANSFER_FAULT_COPY_RANGE");
  if (fault != NULL && strcmp(fault, "forbid") == 0) abort();
  if (fault != NULL) {
    errno = atoi(fault);
    return -1;
  }
  shrink_source(fd_in);
  ssize_t (*real)(int, off64_t*, int, off64_t*, size_t, unsigned int) = (ssize_t(*)(
      int, off64_t*, int, off64_t*, size_t, unsigned int))next_symbol("copy_file_range");
  return real(fd_in, off_in, fd_out, off_out, len, flags);
}

/* True when the name behind fd (not a standard stream) ends in suffix. */
static int name_ends_in(int fd, const char* suffix) {
  if (suffix == NULL || fd <= 2) return 0;
  char name[4096];
  name_of(fd, name, sizeof name);
  size_t n = strlen(name), s = strlen(suffix);
  return n >= s && strcmp(name + n - s, suffix) == 0;
}

static int writes_nothing(int fd) { return name_ends_in(fd, getenv("TRANSFER_FAULT_WRITE_ZERO")); }

/* A signal arriving while a read waits: the call ends with EINTR having read
   nothing, and the next one goes through. */
static int interrupted(int fd) {
  static int last_interrupted;
  if (!name_ends_in(fd, getenv("TRANSFER_FAULT_READ_EINTR"))) return 0;
  last_interrupted = !last_interrupted;
  if (last_interrupted) errno = EINTR;
  return last_interrupted;
}

ssize_t read(int fd, void* data, size_t count) {
  if (interrupted(fd)) return -1;
  ssize_t (*real)(int, void*, size_t) = (ssize_t(*)(int, void*, size_t))next_symbol("read");
  return real(fd, data, count);
}

ssize_t pread(int fd, void* data, size_t count, off_t offset) {
  if (interrupted(fd)) return -1;
  ssize_t (*real)(int, void*, size_t, off_t) =
      (ssize_t(*)(int, void*, size_t, off_t))next_symbol("pread");
  return real(fd, data, count, offset);
}

ssize_t pread64(int fd, void* data, size_t count, off64_t offset) {
  if (interrupted(fd)) return -1;
  ssize_t (*real)(int, void*, size_t, off64_t) =
      (ssize_t(*)(int, void*, size_t, off64_t))next_symbol("pread64");
  return real(fd, data, count, offset);
}

ssize_t write(int fd, const void* data, size_t count) {
  if (writes_nothing(fd)) return 0;
  ssize_t (*real)(int, const void*, size_t) =
      (ssize_t(*)(int, const void*, size_t))next_symbol("write");
  return real(fd, data, count);
}

ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
  if (writes_nothing(fd)) return 0;
  ssize_t (*real)(int, const void*, size_t, off_t) =
      (ssize_t(*)(int, const void*, size_t, off_t))next_symbol("pwrite");
  return real(fd, data, count, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t count, off64_t offset) {
  if (writes_nothing(fd)) return 0;
  ssize_t (*real)(int, const void*, size_t, off64_t) =
      (ssize_t(*)(int, const void*, size_t, off64_t))next_symbol("pwrite64");
  return real(fd, data, count, offset);
}

int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  const char* fault = getenv("TRANSFER_FAULT_CLONE");
  if (request == FICLONE && fault != NULL) {
    errno = atoi(fault);
    return -1;
  }
  int (*real)(int, unsigned long, ...) = (int (*)(int, unsigned long, ...))next_symbol("ioctl");
  return real(fd, request, arg);
}

int futimens(int fd, const struct timespec times[2]) {
  static int calls;
  const char* fault = getenv("TRANSFER_FAULT_FUTIMENS");
  int errnum = 0, only_call = 0;
  calls++;
  if (fault != NULL && sscanf(fault, "%d:%d", &errnum, &only_call) >= 1 &&
      (only_call == 0 || only_call == calls)) {
    errno = errnum;
    return -1;
  }
  int (*real)(int, const struct timespec*) =
      (int (*)(int, const struct timespec*))next_symbol("futimens");
  return real(fd, times);
}

int close(int fd) {
  const char* suffix = getenv("TRANSFER_FAULT_CLOSE");
  char name[4096] = "";
  if (suffix != NULL) name_of(fd, name, sizeof name);
  size_t length = strlen(name);
  size_t suffix_length = suffix != NULL ? strlen(suffix) : 0;
  int (*real)(int) = (int (*)(int))next_symbol("close");
  int result = real(fd);
  if (suffix != NULL && length >= suffix_length &&
      strcmp(name + length - suffix_length, suffix) == 0) {
    errno = EIO;
    return -1;
  }
  return result;
}
