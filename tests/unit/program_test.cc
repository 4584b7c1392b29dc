// Program naming, message building and array growth of the start-up layer.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "lib/alloc.h"
#include "lib/format.h"
#include "lib/program.h"
#include "tests/support/usage_capture.h"

namespace {

struct name_case {
  const char* argv0;
  const char* name;
  bool short_name_changed;
};

TEST(InitProgramName, LibtoolWrapperNamesAreStripped) {
  const name_case cases[] = {
      {"/opt/x/.libs/lt-install", "install", true},
      {"/opt/x/.libs/install", "install", false},
      {".libs/install", ".libs/install", false},  // slash at index 5: no prefix of 7 bytes
      {"/usr/bin/test", "/usr/bin/test", false},
      {"install", "install", false},
  };
  for (const auto& c : cases) {
    char* saved_short = program_invocation_short_name;
    init_program_name(c.argv0);
    EXPECT_STREQ(command_name, c.name) << c.argv0;
    EXPECT_STREQ(program_invocation_name, c.name) << c.argv0;
    if (c.short_name_changed)
      EXPECT_STREQ(program_invocation_short_name, c.name) << c.argv0;
    else
      EXPECT_EQ(program_invocation_short_name, saved_short) << c.argv0;
    program_invocation_short_name = saved_short;
  }
}

std::string message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  size_t length = 0;
  char* text = format_message(&length, format, args);
  va_end(args);
  if (text == nullptr) return "<failed>";
  std::string result(text, length);
  EXPECT_EQ(strlen(text), length);
  free(text);
  return result;
}

TEST(FormatMessage, StringOnlyFormatsAndGeneralFormats) {
  EXPECT_EQ(message("%s%s", "ab", "cd"), "abcd");
  EXPECT_EQ(message(""), "");
  EXPECT_EQ(message("%s", ""), "");
  EXPECT_EQ(message("%s: %d", "n", 42), "n: 42");
  EXPECT_EQ(message("x%s", "y"), "xy");
  // A final lone byte goes to the formatter, for which a lone '%' is an
  // incomplete directive.
  EXPECT_EQ(message("%sx", "y"), "yx");
  EXPECT_EQ(message("%s%", "y"), "<failed>");
  EXPECT_EQ(message("%5.2s|%-3c|%%", "abc", 'z'), "   ab|z  |%");
}

char* engine(char* buffer, size_t* length, const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* text = format_engine(buffer, length, format, args);
  va_end(args);
  return text;
}

TEST(FormatEngine, UsesTheCallersBufferOnlyWhenTheTextFits) {
  char buffer[8];
  size_t length = sizeof buffer;
  EXPECT_EQ(engine(buffer, &length, "%s", "1234567"), buffer);
  EXPECT_EQ(length, 7u);
  length = sizeof buffer;
  char* grown = engine(buffer, &length, "%s", "12345678");
  EXPECT_NE(grown, buffer);
  EXPECT_EQ(length, 8u);
  EXPECT_STREQ(grown, "12345678");
  free(grown);
}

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
      {false, 5, 1, -1, 16, 8},     // absent array: count restarts from 0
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
  auto [status, out, err] = run_capturing([] {
    init_program_name("prog");
    failure_status = 2;
    (void)checked_alloc(static_cast<size_t>(PTRDIFF_MAX) - 16);
  });
  EXPECT_EQ(status, 2);
  EXPECT_EQ(err, "prog: memory exhausted\n");
}

char* volatile allocation_sink;

TEST(CheckedAlloc, FailedOperatorNewIsRoutedToExhaustion) {
  if (SANITIZED) GTEST_SKIP() << "the sanitizer's allocator reports huge requests itself";
  auto [status, out, err] = run_capturing([] {
    init_program_name("prog");
    failure_status = 1;
    route_allocation_failures();
    volatile size_t huge = static_cast<size_t>(PTRDIFF_MAX) - 16;
    // Kept in a volatile global so the allocation cannot be elided.
    allocation_sink = new char[huge];
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, "prog: memory exhausted\n");
}

TEST(ReportFormattedError, AppendsTheSystemText) {
  auto [status, out, err] = run_capturing([] {
    init_program_name("prog");
    report_formatted_error(ENOENT, "cannot stat %s", "'x'");
    report_formatted_error(0, "%s%s", "a", "b");
    exit(0);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(err, "prog: cannot stat 'x': No such file or directory\nprog: ab\n");
}

TEST(PrintWithProgramPrefix, WritesNameMessageAndNewline) {
  char* text = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  init_program_name("/usr/bin/install");
  print_with_program_prefix(stream, "creating directory %s", "'d'");
  fclose(stream);
  EXPECT_STREQ(text, "/usr/bin/install: creating directory 'd'\n");
  free(text);
}

TEST(WriteFormatted, LongTextsAreWrittenWhole) {
  char* text = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  std::string long_text(5000, 'q');
  EXPECT_EQ(write_formatted(stream, "<%s>", long_text.c_str()), 5002);
  fclose(stream);
  EXPECT_EQ(std::string(text, size), "<" + long_text + ">");
  free(text);
}

}  // namespace
