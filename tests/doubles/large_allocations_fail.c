// SPDX-License-Identifier: MIT
/* Makes every malloc or realloc of more than ALLOCATION_LIMIT bytes fail with
   ENOMEM, so a program's "memory exhausted" path can be reached on demand.
   Loaded with LD_PRELOAD; not for sanitizer builds, which replace malloc. */
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>

static size_t limit(void) {
  const char* text = getenv("ALLOCATION_LIMIT");
  return text ? strtoul(text, NULL, 10) : (size_t)-1;
}

void* malloc(size_t size) {
  static void* (*real)(size_t);
  if (size > limit()) {
    errno = ENOMEM;
    return NULL;
  }
  if (!real) real = (void* (*)(size_t))dlsym(RTLD_NEXT, "malloc");
  return real(size);
}

void* realloc(void* block, size_t size) {
  static void* (*real)(void*, size_t);
  if (size > limit()) {
    errno = ENOMEM;
    return NULL;
  }
  if (!real) real = (void* (*)(void*, size_t))dlsym(RTLD_NEXT, "realloc");
  return real(block, size);
}
