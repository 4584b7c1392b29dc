// SPDX-License-Identifier: MIT
// Message building of the start-up layer: the formatter's fast path for
// string-only formats, the caller's buffer, and the diagnostic and prefixed
// lines written with it.
#include "lib/format.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "lib/program.h"
#include "tests/support/output_capture.h"

namespace {

// Hands variadic arguments to the formatters as a va_list and checks the text and length that come
// back. This helper copies the allocated result and frees it, turning null into a marker string,
// while the one for format_engine returns the raw pointer so a test can tell the caller's buffer
// from a new one. Whole output lines are checked through a child's standard error or a memory
// stream.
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
  // Precision cuts abc to ab before width 5 pads it on the left; the minus sign pads z on the
  // right to 3.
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
  // The first call left 7 here, so the capacity is set again; eight characters and the terminator
  // need 9 bytes, one more than the buffer has.
  length = sizeof buffer;
  char* grown = engine(buffer, &length, "%s", "12345678");
  EXPECT_NE(grown, buffer);
  EXPECT_EQ(length, 8u);
  EXPECT_STREQ(grown, "12345678");
  free(grown);
}

TEST(ReportFormattedError, AppendsTheSystemText) {
  child_output child = run_in_child([] {
    init_program_name("prog");
    report_formatted_error(ENOENT, "cannot stat %s", "'x'");
    // With error number 0 the line ends after the message, with no system text.
    report_formatted_error(0, "%s%s", "a", "b");
    return 0;
  });
  EXPECT_EQ(child.status, 0);
  EXPECT_EQ(child.err, "prog: cannot stat 'x': No such file or directory\nprog: ab\n");
}

TEST(PrintWithProgramPrefix, WritesNameMessageAndNewline) {
  char* text = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  init_program_name("/usr/bin/install");
  print_with_program_prefix(stream, "creating directory %s", "'d'");
  // Closing the stream brings text and size up to date; the buffer outlives it and is freed below.
  fclose(stream);
  EXPECT_STREQ(text, "/usr/bin/install: creating directory 'd'\n");
  free(text);
}

TEST(WriteFormatted, LongTextsAreWrittenWhole) {
  char* text = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  std::string long_text(5000, 'q');
  // The count is the 5000 letters plus the two brackets.
  EXPECT_EQ(write_formatted(stream, "<%s>", long_text.c_str()), 5002);
  fclose(stream);
  EXPECT_EQ(std::string(text, size), "<" + long_text + ">");
  free(text);
}

}  // namespace
