// SPDX-License-Identifier: MIT
// Keyword arguments: exact words, abbreviations, ambiguity between words of
// different values, the grouped listing and the usage error.
#include "lib/keyword.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "lib/program.h"
#include "src/copy/copy_options.h"
#include "tests/support/arbitrary_texts.h"
#include "tests/support/output_capture.h"

namespace {

// The backup control words and their values, as install matches them (the
// list itself is checked in copy_options_test.cc).
const char* const* const backup_words = backup_keywords;
// Runs parallel to backup_words: the value at an index belongs to the word at that index, and
// words with equal values are synonyms.
const int* const backup_values = backup_keyword_values;

// Successful results are indexes into backup_words, not values: "never" gives 3, its place in the
// list, while its value is the one it shares with "simple". "n" starts "none", "never", "nil" and
// "numbered", whose values differ, so it is ambiguous; the empty argument is a prefix of every
// word and ends the same way.
TEST(MatchKeyword, BackupControlWords) {
  const struct {
    const char* argument;
    int result;
  } cases[] = {
      {"none", 0},
      {"off", 1},
      {"never", 3},
      {"t", 7},
      {"numbered", 6},
      {"n", keyword_ambiguous},
      {"", keyword_ambiguous},
      {"nu", 6},
      {"e", 4},
      {"s", 2},
      {"o", 1},
      {"ni", 5},
      {"ne", 3},
      {"no", 0},
      {"exist", 4},
      {"x", keyword_not_found},
      {"nonee", keyword_not_found},
      {"None", keyword_not_found},
      {"T", keyword_not_found},
      {"of ", keyword_not_found},
  };
  for (const auto& c : cases)
    EXPECT_EQ(match_keyword(c.argument, backup_words, backup_values), c.result)
        << '"' << c.argument << '"';
}

// The longer words come first, so taking the first prefix match would give 0 for "abc" instead of
// its own index 1. "a" equals no word and abbreviates three with different values.
TEST(MatchKeyword, ExactWordBeatsLongerWordsItAbbreviates) {
  const char* const words[] = {"abcd", "abc", "ab", nullptr};
  const int values[] = {1, 2, 3};
  EXPECT_EQ(match_keyword("abc", words, values), 1);
  EXPECT_EQ(match_keyword("ab", words, values), 2);
  EXPECT_EQ(match_keyword("a", words, values), keyword_ambiguous);
}

// Looking the result up in values checks the meaning without fixing which synonym's index is
// returned. "ne" fits "never" and "newest", both 1, but "n" also fits "nil" with value 2.
TEST(MatchKeyword, SharedPrefixOfSynonymsIsNotAmbiguous) {
  const char* const words[] = {"existing", "exists", "nil", "never", "newest", nullptr};
  const int values[] = {2, 2, 2, 1, 1};
  EXPECT_EQ(values[match_keyword("exi", words, values)], 2);
  EXPECT_EQ(values[match_keyword("e", words, values)], 2);
  EXPECT_EQ(values[match_keyword("ne", words, values)], 1);
  EXPECT_EQ(match_keyword("n", words, values), keyword_ambiguous);
}

TEST(MatchKeyword, ArbitraryArgumentsMatchAreAmbiguousOrInvalid) {
  // The result agrees with what the words say about the argument as a prefix.
  auto check = [](const std::string& argument) {
    int result = match_keyword(argument.c_str(), backup_words, backup_values);
    int exact = -1, first = -1;
    bool mixed = false;
    for (int i = 0; backup_words[i]; i++) {
      // An empty argument compares zero bytes, so no word is skipped for it.
      if (strncmp(backup_words[i], argument.c_str(), argument.size()) != 0) continue;
      if (argument == backup_words[i]) exact = i;
      // Comparing later matches with the first one is enough: if none differs from it, all matches
      // share one value.
      if (first < 0)
        first = i;
      else if (backup_values[i] != backup_values[first])
        mixed = true;
    }
    // An exact word wins even when the other matches are mixed. With no match, first is still -1,
    // so keyword_not_found is expected to equal -1.
    int expected = exact >= 0 ? exact : mixed ? keyword_ambiguous : first;
    EXPECT_EQ(result, expected) << '"' << argument << '"';
  };
  // The letters all occur in the backup words, so real prefixes can turn up; the space and the two
  // bytes above 0x7f occur in none.
  for_each_arbitrary_text("noefsimplevrxtgbu\x80\xff ", 777, 10, check);
}

// Each line holds the words of one value, in list order. The usage error test expects this same
// text between its message and its closing line.
const char backup_listing[] =
    "Valid arguments are:\n"
    "  - 'none', 'off'\n"
    "  - 'simple', 'never'\n"
    "  - 'existing', 'nil'\n"
    "  - 'numbered', 't'\n";

TEST(ListValidKeywords, GroupsSynonymsOnePerLine) {
  EXPECT_EQ(capture_output([] { list_valid_keywords(backup_words, backup_values); }).err,
            backup_listing);
  // A group is judged against the word that started it.
  const char* const words[] = {"a", "b", "c", nullptr};
  // "a" and "c" share the value 1, but "b" stands between them, so "c" gets a line of its own
  // instead of joining "a".
  const int values[] = {1, 2, 1};
  EXPECT_EQ(capture_output([&] { list_valid_keywords(words, values); }).err,
            "Valid arguments are:\n  - 'a'\n  - 'b'\n  - 'c'\n");
}

// Diagnostics carry the program name; these tests give it one.
struct BadKeyword : ::testing::Test {
  // These initialisers run when the fixture is constructed, before SetUp replaces the globals, so
  // they hold the names to restore.
  char* saved_name = program_invocation_name;
  const char* saved_command = command_name;
  void SetUp() override {
    program_invocation_name = const_cast<char*>("install");
    command_name = "install";
  }
  // Both names are process-wide, so leaving them changed would affect later tests in the same
  // process.
  void TearDown() override {
    program_invocation_name = saved_name;
    command_name = saved_command;
  }
};

TEST_F(BadKeyword, BadArgumentMessagesQuoteArgumentAndContext) {
  EXPECT_EQ(capture_output([] { report_bad_keyword("backup type", "x", keyword_not_found); }).err,
            "install: invalid argument 'x' for 'backup type'\n");
  EXPECT_EQ(
      capture_output([] { report_bad_keyword("$VERSION_CONTROL", "n", keyword_ambiguous); }).err,
      "install: ambiguous argument 'n' for '$VERSION_CONTROL'\n");
}

TEST_F(BadKeyword, ValueOrDieReturnsTheValueOrEndsWithTheUsageError) {
  // Here the value comes back, not the index: "nu" gives 3, where match_keyword gives 6.
  EXPECT_EQ(keyword_value_or_die("backup type", "nu", backup_words, backup_values), 3);
  EXPECT_EQ(keyword_value_or_die("backup type", "off", backup_words, backup_values), 0);

  // A bad argument ends the process, so the call runs in a child. Its return 0 is reached only if
  // the call comes back, which the status check then catches.
  child_output bad = run_in_child([] {
    failure_status = 1;
    (void)keyword_value_or_die("backup type", "bogus", backup_words, backup_values);
    return 0;
  });
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, std::string("install: invalid argument 'bogus' for 'backup type'\n") +
                         backup_listing + "Try 'install --help' for more information.\n");

  // With the command's own usage function, that ends the run instead.
  child_output ambiguous = run_in_child([] {
    failure_status = 1;
    (void)keyword_value_or_die("backup type", "n", backup_words, backup_values, [](int status) {
      fprintf(stderr, "usage %d\n", status);
      // Adding 40 tells this exit from the default one: failure_status 1 arrives as the argument
      // and leaves as 41.
      exit(status + 40);
    });
    return 0;
  });
  EXPECT_EQ(ambiguous.status, 41);
  EXPECT_EQ(ambiguous.err, std::string("install: ambiguous argument 'n' for 'backup type'\n") +
                               backup_listing + "usage 1\n");
}

}  // namespace
