// SPDX-License-Identifier: MIT
// Allocation that never returns failure: array growth with its floors and
// limits, and exhaustion ending the program with the failure status.
#include "lib/alloc.h"

#include <stdlib.h>
#include <string.h>

#include <gtest/gtest.h>

#include "lib/program.h"
#include "tests/support/output_capture.h"

namespace {

struct growth_case {
  bool have_array;
  ptrdiff_t count, min_increment, max_count, element_size;
  ptrdiff_t expected_count;
};

TEST(GrowArrayChecked, GrowsByHalfWithFloorsAndLimits) {
  const growth_case cases[] = {
      {false, 0, 1, -1, 8, 16},     // small arrays start at 128 bytes
      {true, 100, 1, -1, 4, 150},   // grows by half
      {true, 10, 100, -1, 4, 110},  // the minimum increment wins
      {true, 1000, 1, 1200, 1, 1200},
      {false, 5, 1, -1, 16, 8},  // absent array: count restarts from 0
      {true, 1, 1, 2147483647, 16, 8},
  };
  for (const auto& c : cases) {
    void* array = c.have_array ? malloc(static_cast<size_t>(c.count * c.element_size)) : nullptr;
    ptrdiff_t count = c.count;
    array = grow_array_checked(array, &count, c.min_increment, c.max_count, c.element_size);
    EXPECT_EQ(count, c.expected_count) << c.count << " x " << c.element_size;
    ASSERT_NE(array, nullptr);
    memset(array, 0, static_cast<size_t>(count * c.element_size));  // all of it is usable
    free(array);
  }
}

TEST(CheckedAlloc, ExhaustionEndsWithFailureStatus) {
  if (SANITIZED) GTEST_SKIP() << "the sanitizer's allocator reports huge requests itself";
  child_output child = run_in_child([] {
    init_program_name("prog");
    failure_status = 2;
    (void)checked_alloc(static_cast<size_t>(PTRDIFF_MAX) - 16);
    return 0;
  });
  EXPECT_EQ(child.status, 2);
  EXPECT_EQ(child.err, "prog: memory exhausted\n");
}

char* volatile allocation_sink;

TEST(CheckedAlloc, FailedOperatorNewIsRoutedToExhaustion) {
  if (SANITIZED) GTEST_SKIP() << "the sanitizer's allocator reports huge requests itself";
  child_output child = run_in_child([] {
    init_program_name("prog");
    failure_status = 1;
    route_allocation_failures();
    volatile size_t huge = static_cast<size_t>(PTRDIFF_MAX) - 16;
    // Kept in a volatile global so the allocation cannot be elided.
    allocation_sink = new char[huge];
    return 0;
  });
  EXPECT_EQ(child.status, 1);
  EXPECT_EQ(child.err, "prog: memory exhausted\n");
}

}  // namespace
