// SPDX-License-Identifier: MIT
// The copy engine's entry refuses a record that breaks its preconditions:
// each violated condition stops the program with an assertion report that
// names the engine's source file, the check and the condition's text.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "src/copy/copy_one_name.h"
#include "src/copy/copy_options.h"

namespace {

// Starts from an options record that copy_operand accepts, spoils it one way per table row, and
// expects the call to die with the matching assertion text. The record is built afresh for each
// row, so no damage carries over, and the condition is escaped before it joins the regular
// expression matched against the dying process's standard error.
std::string escape_for_regex(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

// Zero is not a valid sparse_mode, as a case below shows, so clearing the record is not enough and
// the modes are set by name.
copy_options valid_record() {
  copy_options co = {};
  co.backup_type = without_backups;
  co.sparse_mode = SPARSE_AUTO;
  co.reflink_mode = REFLINK_AUTO;
  return co;
}

TEST(CopyOperandDeathTest, BrokenPreconditionsStopWithTheirCondition) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct precondition_case {
    void (*spoil)(copy_options&);
    const char* condition;
  } cases[] = {
      {[](copy_options& co) { co.backup_type = static_cast<backup_kind>(4); },
       "((unsigned int) (co->backup_type) <= numbered_backups)"},
      {[](copy_options& co) { co.backup_type = static_cast<backup_kind>(-1); },
       "((unsigned int) (co->backup_type) <= numbered_backups)"},
      {[](copy_options& co) { co.sparse_mode = static_cast<sparse_kind>(0); },
       "((co->sparse_mode) == SPARSE_NEVER || (co->sparse_mode) == SPARSE_AUTO || "
       "(co->sparse_mode) == SPARSE_ALWAYS)"},
      {[](copy_options& co) { co.reflink_mode = static_cast<reflink_kind>(3); },
       "((co->reflink_mode) == REFLINK_NEVER || (co->reflink_mode) == REFLINK_AUTO || "
       "(co->reflink_mode) == REFLINK_ALWAYS)"},
      {[](copy_options& co) { co.hard_link = co.symbolic_link = true; },
       "!(co->hard_link && co->symbolic_link)"},
      {[](copy_options& co) {
         // Both fields must change: the valid record has SPARSE_AUTO, with which REFLINK_ALWAYS
         // alone would meet the condition.
         co.reflink_mode = REFLINK_ALWAYS;
         co.sparse_mode = SPARSE_NEVER;
       },
       "! (co->reflink_mode == REFLINK_ALWAYS && co->sparse_mode != SPARSE_AUTO)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.condition);
    copy_options co = valid_record();
    c.spoil(co);
    // The line number and the text around valid_options are left open, but the condition must
    // match literally; unescaped, its || would read as alternation.
    std::string report = "src/copy/copy_one_name\\.cc:[0-9]+: .*valid_options.*Assertion `" +
                         escape_for_regex(c.condition) + "' failed";
    EXPECT_DEATH(
        (void)copy_operand("no-such-source", "no-such-dest", AT_FDCWD, "no-such-dest", &co),
        report);
  }
}

}  // namespace
