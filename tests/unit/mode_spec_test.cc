// SPDX-License-Identifier: MIT
// Mode specifications: the worked results for files and directories, the
// texts that are not modes, and texts of arbitrary bytes.
#include "lib/mode_spec.h"

#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/arbitrary_texts.h"

namespace {

struct mode_results {
  bool valid;
  mode_t file_mode;
  mode_t dir_mode;
  mode_t dir_bits;
};

mode_results evaluate(const std::string& text) {
  perm_edit* list = compile_mode_spec(text.c_str());
  if (!list) return {false, 0, 0, 0};
  mode_results r{true, 0, 0, 0};
  r.file_mode = compute_mode(list, false, nullptr);
  r.dir_mode = compute_mode(list, true, &r.dir_bits);
  free(list);
  return r;
}

TEST(ModeSpec, WorkedResultsForFilesAndDirectories) {
  const struct {
    const char* text;
    mode_t file_mode, dir_mode, dir_bits;
  } cases[] = {
      {"755", 0755, 0755, 01777},
      {"4755", 04755, 04755, 05777},
      {"2755", 02755, 02755, 03777},
      {"02755", 02755, 02755, 07777},
      {"=755", 0755, 0755, 07777},
      {"+755", 0755, 0755, 0755},
      {"u=rwx,go=rx", 0755, 0755, 01777},
      {"a+rX", 0444, 0555, 0555},
      {"=X", 0, 0111, 01777},
      {"+x", 0111, 0111, 0111},
      {"u+s", 04000, 04000, 04000},
      {"+s", 06000, 06000, 06000},
      {"u+x,g=u", 0110, 0110, 0170},
      {"go-w", 0, 0, 0022},
      // Beyond the worked table: the bounds of the octal form, bits outside
      // a who mask, copies of what earlier clauses computed, X after x.
      {"7777", 07777, 07777, 07777},
      {"0", 0, 0, 01777},
      {"00000", 0, 0, 07777},
      {"o+s", 0, 0, 0},
      {"g=u", 0, 0, 0070},
      {"u=rw,go=u", 0666, 0666, 01777},
      {"a=rwx,g-u", 0707, 0707, 01777},
      {"u+x,o+X", 0101, 0101, 0101},
      {"+t-t", 0, 0, 01000},
      {"u=rwx=r", 0400, 0400, 0700},
      {"g+s,=1", 01, 01, 07777},
  };
  for (const auto& c : cases) {
    mode_results r = evaluate(c.text);
    ASSERT_TRUE(r.valid) << c.text;
    EXPECT_EQ(r.file_mode, c.file_mode) << c.text;
    EXPECT_EQ(r.dir_mode, c.dir_mode) << c.text;
    EXPECT_EQ(r.dir_bits, c.dir_bits) << c.text;
  }
}

TEST(ModeSpec, OctalTextCompilesToOneAssignment) {
  perm_edit* list = compile_mode_spec("0644");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0].operator_char, '=');
  EXPECT_EQ(list[0].kind, edit_plain);
  EXPECT_EQ(list[0].who_bits, 07777u);
  EXPECT_EQ(list[0].perm_bits, 0644u);
  EXPECT_EQ(list[0].named_bits, 01777u);
  EXPECT_EQ(list[1].kind, edit_end);
  free(list);
}

TEST(ModeSpec, TextsThatAreNotModes) {
  const char* invalid[] = {
      "",      ",",     "u",     "u+x,",   ",u+x", "u+x,,g+w", "10000", "=10000",
      "77777", "u=755", "a=755", "=755,u", "=7+x", "0755x",    "8",     "u=gx",
      "ug",    "u+y",   "+8",    "u+r w",  "-9",   "= 7",      "u+x\n",
  };
  for (const char* text : invalid) EXPECT_FALSE(evaluate(text).valid) << '"' << text << '"';
  // A copy letter may be followed by another operator of the same clause.
  EXPECT_TRUE(evaluate("u=g+x").valid);
  EXPECT_TRUE(evaluate("=755,u+s").valid);
  EXPECT_TRUE(evaluate("u+").valid);
  EXPECT_TRUE(evaluate("u=g+").valid);
}

TEST(ModeSpec, ArbitraryBytesCompileOrAreRejected) {
  // Every one- and two-byte text, then random texts over the notation's
  // letters mixed with stray bytes; the sanitizer build checks the list's
  // capacity bound.
  auto check = [](const std::string& text) {
    mode_results r = evaluate(text);
    if (!r.valid) return;
    EXPECT_EQ(r.file_mode & ~07777u, 0u) << text;
    EXPECT_EQ(r.dir_mode & ~07777u, 0u) << text;
    EXPECT_EQ(r.dir_bits & ~07777u, 0u) << text;
  };
  for_each_arbitrary_text("ugoa+-=rwxXst,01234567 89\x80\xff", 12345, 12, check);
}

}  // namespace
