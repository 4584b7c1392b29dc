// SPDX-License-Identifier: MIT
// Allocation that never returns failure: running out of memory ends the
// program with "memory exhausted" and failure_status.
#pragma once

#include <stddef.h>
#include <sys/types.h>

[[noreturn]] void die_memory_exhausted();

[[nodiscard]] void* checked_alloc(size_t size);
[[nodiscard]] char* checked_strdup(const char* text);

// Grows array (of *count elements of element_size bytes) by about half, at
// least by min_increment elements and at most to max_count (-1: no maximum).
// Updates *count; new elements are not initialised.
[[nodiscard]] void* grow_array_checked(void* array, ptrdiff_t* count, ptrdiff_t min_increment,
                                       ptrdiff_t max_count, ptrdiff_t element_size);

// Makes a failed operator new end in die_memory_exhausted.
void route_allocation_failures();
