// SPDX-License-Identifier: MIT
/* Makes the Nth allocation of a process and every later one fail with ENOMEM,
   so each allocation of a run can be made the one that runs out of memory.
   ALLOCATION_FAILS_FROM=N (1 is the first call; unset or 0: nothing fails).
   ALLOCATION_REPORT=path receives "reached\n" when the Nth call is made, and
   "calls K\n" with the number of calls when the process exits normally, so a
   sweep knows when N has gone past the last allocation of a run.
   Loaded with LD_PRELOAD; not for sanitizer builds, which replace malloc. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void* (*real_malloc)(size_t);
static void* (*real_calloc)(size_t, size_t);
static void* (*real_realloc)(void*, size_t);
static void (*real_free)(void*);
static void* (*real_aligned_alloc)(size_t, size_t);
static int (*real_posix_memalign)(void**, size_t, size_t);
static void* (*real_memalign)(size_t, size_t);

/* dlsym may allocate (its error buffer) while the real functions are being
   looked up; those requests are served from here and never freed. */
static _Alignas(16) unsigned char arena[8192];
static size_t arena_used;
static int resolving;

static unsigned long calls;
static unsigned long fails_from;
static int configured;

static void* arena_alloc(size_t size) {
  size_t rounded = (size + 15) & ~(size_t)15;
  if (rounded < size || rounded > sizeof arena - arena_used) return NULL;
  void* block = arena + arena_used;
  arena_used += rounded;
  return block;
}

static int in_arena(const void* block) {
  return (const unsigned char*)block >= arena && (const unsigned char*)block < arena + sizeof arena;
}

/* How much of an arena block can be copied into a block of size bytes: the
   arena does not remember block sizes, so copy up to its end at most. */
static size_t arena_bytes_after(const void* block, size_t size) {
  size_t available = (size_t)(arena + sizeof arena - (const unsigned char*)block);
  return size < available ? size : available;
}

static void resolve(void) {
  if (real_malloc || resolving) return;
  resolving = 1;
  real_calloc = (void* (*)(size_t, size_t))dlsym(RTLD_NEXT, "calloc");
  real_realloc = (void* (*)(void*, size_t))dlsym(RTLD_NEXT, "realloc");
  real_free = (void (*)(void*))dlsym(RTLD_NEXT, "free");
  real_aligned_alloc = (void* (*)(size_t, size_t))dlsym(RTLD_NEXT, "aligned_alloc");
  real_posix_memalign = (int (*)(void**, size_t, size_t))dlsym(RTLD_NEXT, "posix_memalign");
  real_memalign = (void* (*)(size_t, size_t))dlsym(RTLD_NEXT, "memalign");
  real_malloc = (void* (*)(size_t))dlsym(RTLD_NEXT, "malloc");
  resolving = 0;
}

static void report(const char* text) {
  const char* path = getenv("ALLOCATION_REPORT");
  if (!path) return;
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t ignored = write(fd, text, strlen(text));
  (void)ignored;
  close(fd);
}

/* Counts one allocation; true when it is to fail. */
static int should_fail(void) {
  if (!configured) {
    const char* text = getenv("ALLOCATION_FAILS_FROM");
    fails_from = text ? strtoul(text, NULL, 10) : 0;
    configured = 1;
  }
  calls++;
  if (fails_from == 0 || calls < fails_from) return 0;
  if (calls == fails_from) report("reached\n");
  return 1;
}

__attribute__((destructor)) static void report_calls(void) {
  char line[64];
  snprintf(line, sizeof line, "calls %lu\n", calls);
  report(line);
}

void* malloc(size_t size) {
  if (resolving) return arena_alloc(size);
  resolve();
  if (should_fail()) {
    errno = ENOMEM;
    return NULL;
  }
  return real_malloc(size);
}

void* calloc(size_t count, size_t size) {
  if (resolving) {
    size_t bytes;
    if (__builtin_mul_overflow(count, size, &bytes)) return NULL;
    return arena_alloc(bytes); /* static storage starts zeroed */
  }
  resolve();
  if (should_fail()) {
    errno = ENOMEM;
    return NULL;
  }
  return real_calloc(count, size);
}

void* realloc(void* block, size_t size) {
  if (resolving) {
    void* moved = arena_alloc(size);
    if (moved && block) memcpy(moved, block, arena_bytes_after(block, size));
    return moved;
  }
  resolve();
  /* Shrinking to nothing releases the block: it is not an allocation. */
  if (block && size == 0 && !in_arena(block)) return real_realloc(block, 0);
  if (should_fail()) {
    errno = ENOMEM;
    return NULL;
  }
  if (block && in_arena(block)) {
    void* moved = real_malloc(size);
    if (moved) memcpy(moved, block, arena_bytes_after(block, size));
    return moved;
  }
  return real_realloc(block, size);
}

void* reallocarray(void* block, size_t count, size_t size) {
  size_t bytes;
  if (__builtin_mul_overflow(count, size, &bytes)) {
    errno = ENOMEM;
    return NULL;
  }
  return realloc(block, bytes);
}

void free(void* block) {
  if (!block || in_arena(block)) return;
  resolve();
  if (real_free) real_free(block);
}

void* aligned_alloc(size_t alignment, size_t size) {
  resolve();
  if (should_fail()) {
    errno = ENOMEM;
    return NULL;
  }
  return real_aligned_alloc(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size) {
  resolve();
  if (should_fail()) return ENOMEM;
  return real_posix_memalign(result, alignment, size);
}

void* memalign(size_t alignment, size_t size) {
  resolve();
  if (should_fail()) {
    errno = ENOMEM;
    return NULL;
  }
  return real_memalign(alignment, size);
}
