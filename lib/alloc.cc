// SPDX-License-Identifier: MIT
// Checked allocation helpers.
#include "lib/alloc.h"

#include <error.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "lib/i18n.h"
#include "lib/program.h"

// Ends the program when memory runs out, and routes failures of malloc, realloc and, once
// route_allocation_failures has run, operator new to that one exit. The exit status is whatever
// failure_status holds at that moment, so a program sets it beforehand.
void die_memory_exhausted() {
  error(failure_status, 0, "%s", _("memory exhausted"));
  // error returns when its status is 0; abort keeps the noreturn promise even then.
  abort();
}

void* checked_alloc(size_t size) {
  void* p = malloc(size);
  if (p == nullptr && size != 0) die_memory_exhausted();
  // malloc(0) may return null legitimately; callers get a valid pointer.
  if (p == nullptr) p = malloc(1);
  if (p == nullptr) die_memory_exhausted();
  return p;
}

char* checked_strdup(const char* text) {
  size_t n = strlen(text) + 1;
  char* copy = static_cast<char*>(checked_alloc(n));
  memcpy(copy, text, n);
  return copy;
}

void* grow_array_checked(void* array, ptrdiff_t* count, ptrdiff_t min_increment,
                         ptrdiff_t max_count, ptrdiff_t element_size) {
  const ptrdiff_t largest = PTRDIFF_MAX;
  ptrdiff_t old_count = *count;
  ptrdiff_t new_count;
  if (__builtin_add_overflow(*count, *count / 2, &new_count)) new_count = largest;
  if (max_count >= 0 && new_count > max_count) new_count = max_count;
  ptrdiff_t bytes;
  if (__builtin_mul_overflow(new_count, element_size, &bytes)) {
    bytes = largest - largest % element_size;
    new_count = largest / element_size;
  } else if (bytes < 128) {
    // Small requests are raised to the whole elements that fit in 128 bytes: 24-byte elements give
    // 5 in 120 bytes.
    bytes = 128 - 128 % element_size;
    new_count = 128 / element_size;
  }
  if (!array) *count = 0;
  // With 16-byte elements, count and max_count both 10, the cap leaves no growth, so min_increment
  // 1 needs 11 and ends the program.
  if (new_count - old_count < min_increment) {
    if (__builtin_add_overflow(old_count, min_increment, &new_count) ||
        (max_count >= 0 && new_count > max_count) ||
        __builtin_mul_overflow(new_count, element_size, &bytes))
      die_memory_exhausted();
  }
  void* grown = realloc(array, static_cast<size_t>(bytes));
  // A null result for zero bytes may mean the array was freed, not that memory ran out.
  if (grown == nullptr && !(bytes == 0 && array != nullptr)) die_memory_exhausted();
  *count = new_count;
  return grown;
}

void route_allocation_failures() { std::set_new_handler(die_memory_exhausted); }
