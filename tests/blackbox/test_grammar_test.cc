// SPDX-License-Identifier: MIT
// The argument-count rules for none to four arguments, the full grammar of
// "!", "-a", "-o" and groups, and every syntax message with its quoting.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/test_evaluator_runs.h"

namespace {

const std::string missing_after_b = "test: missing argument after 'b'\n";

TEST(TestCountRules, NoneToFourArguments) {
  check_runs({
      {{}, 1, ""},
      // One argument: true when non-empty; there are no options.
      {{""}, 1, ""},
      {{"x"}, 0, ""},
      {{"-n"}, 0, ""},
      {{"!"}, 0, ""},
      {{"("}, 0, ""},
      {{")"}, 0, ""},
      {{"-a"}, 0, ""},
      {{"-l"}, 0, ""},
      {{"--help"}, 0, ""},
      {{"--version"}, 0, ""},
      // Two arguments.
      {{"!", "x"}, 1, ""},
      {{"!", ""}, 0, ""},
      {{"!", "!"}, 1, ""},
      {{"-z", ""}, 0, ""},
      {{"-n", ""}, 1, ""},
      {{"-n", ")"}, 0, ""},
      {{"a", "b"}, 2, missing_after_b},
      {{"(", "a"}, 2, "test: missing argument after 'a'\n"},
      {{"a", "-a"}, 2, "test: missing argument after '-a'\n"},
      {{"-q", "x"}, 2, "test: '-q': unary operator expected\n"},
      {{"-a", "x"}, 2, "test: '-a': unary operator expected\n"},
      {{"-l", "x"}, 2, "test: '-l': unary operator expected\n"},
      {{"--", "x"}, 2, "test: '--': unary operator expected\n"},
      // Three arguments: a binary operator in the middle wins over "!" and "(".
      {{"a", "=", "a"}, 0, ""},
      {{"a", "==", "b"}, 1, ""},
      {{"a", "!=", "b"}, 0, ""},
      {{"!", "=", "x"}, 1, ""},
      {{"-n", "=", "-n"}, 0, ""},
      {{"(", "=", ")"}, 1, ""},
      {{"!", "-z", ""}, 1, ""},
      {{"!", "-n", ""}, 0, ""},
      {{"(", "x", ")"}, 0, ""},
      {{"(", "", ")"}, 1, ""},
      {{"(", "-n", ")"}, 0, ""},
      {{"a", "-a", "b"}, 0, ""},
      {{"", "-a", "b"}, 1, ""},
      {{"", "-o", "b"}, 0, ""},
      {{"!", "a", "b"}, 2, missing_after_b},
      {{"!", "-q", "x"}, 2, "test: '-q': unary operator expected\n"},
      {{"a", "b", "c"}, 2, "test: 'b': binary operator expected\n"},
      {{"a", "<", "b"}, 2, "test: '<': binary operator expected\n"},
      {{"a", ">", "b"}, 2, "test: '>': binary operator expected\n"},
      {{"-n", "-a", "-z"}, 2, "test: extra argument '-z'\n"},
      // Four arguments.
      {{"!", "a", "=", "b"}, 0, ""},
      {{"!", "(", "x", ")"}, 1, ""},
      {{"!", "!", "!", "x"}, 1, ""},
      {{"(", "!", "x", ")"}, 1, ""},
      {{"(", "-n", "", ")"}, 1, ""},
      {{"-l", "abc", "-eq", "3"}, 0, ""},
      // The leading "!" of four arguments negates the whole rest.
      {{"!", "", "-a", ""}, 0, ""},
      {{"!", "a", "-a", "b"}, 1, ""},
      {{"a", "=", "a", "-a"}, 2, "test: missing argument after '-a'\n"},
      {{"x", "-a", "(", "y"}, 2, "test: ')' expected\n"},
      {{"(", "a", ")", "b"}, 2, "test: extra argument 'b'\n"},
  });
}

TEST(TestFullGrammar, ChainsNegationAndGroups) {
  check_runs({
      {{"a", "=", "a", "-a", "b", "=", "c"}, 1, ""},
      {{"a", "=", "b", "-o", "x", "=", "x"}, 0, ""},
      // "-a" binds tighter than "-o".
      {{"x", "-o", "", "-a", ""}, 0, ""},
      {{"", "-a", "x", "-o", "x"}, 0, ""},
      {{"", "-o", "", "-o", "", "-o", "x"}, 0, ""},
      // Each "!" binds to its own term; two of them cancel.
      {{"!", "a", "=", "b", "-a", "x"}, 0, ""},
      {{"!", "", "-a", "", "-a", "x"}, 1, ""},
      {{"!", "!", "x", "-a", "x"}, 0, ""},
      {{"(", "a", "=", "a", ")", "-a", ""}, 1, ""},
      {{"!", "(", "a", "=", "a", "-a", "b", "=", "c", ")"}, 0, ""},
      {{"(", "", "-o", "x", ")", "-a", "(", "x", "-a", "x", ")"}, 0, ""},
      // A group's value joins the chains it stands in.
      {{"", "-a", "(", "x", "-o", "x", ")"}, 1, ""},
      {{"x", "-o", "(", "", "-a", "x", ")"}, 0, ""},
      // "(" opens a group even before a binary operator.
      {{"x", "-a", "(", "=", ")", "-a", "x"}, 0, ""},
      // Tokens that only begin like operators are strings.
      {{"-", "-a", "!x", "-a", "(x"}, 0, ""},
      {{"x", "-a", "-n"}, 2, "test: missing argument after '-n'\n"},
      {{"x", "-a", "!"}, 2, "test: missing argument after '!'\n"},
      {{"x", "-o"}, 2, "test: missing argument after '-o'\n"},
      {{"x", "=", "x", "-o"}, 2, "test: missing argument after '-o'\n"},
      {{"x", "-a", "x", "-a", "("}, 2, "test: missing argument after '('\n"},
      // A false term does not stop evaluation: later errors are reported.
      {{"", "-a", "x", "-eq", "1"}, 2, "test: invalid integer 'x'\n"},
      {{"x", "-o", "-q", "y", "-a", "z"}, 2, "test: '-q': unary operator expected\n"},
      {{"x", "-a", "y", "z", "w"}, 2, "test: extra argument 'z'\n"},
  });
}

// The grammar's odd corners that scripts rely on.
TEST(TestFullGrammar, GroupEndsAtFirstCloseWithinFourArguments) {
  check_runs({
      // No ")" within four: the group takes all remaining arguments.
      {{"(", "a", "b", "c", "d", "e"}, 2, "test: ')' expected, found 'b'\n"},
      // The inner group ends at the first ")", leaving "(" ")" to the
      // two-argument rule, which fails naming the command line's last word.
      {{"(", "(", "x", ")", ")"}, 2, "test: missing argument after ')'\n"},
      {{"(", "(", "(", "(", "(", "(", "x", ")", ")", ")", ")", ")", ")"},
       2,
       "test: '(': binary operator expected\n"},
      // A unary operator takes ")" as its operand.
      {{"(", "x", "-a", "-n", ")"}, 2, "test: ')' expected\n"},
      {{"(", "x", "-a", "-z", ")", ")"}, 1, ""},
      {{"(", "x", "-a", "-n", ")", ")"}, 0, ""},
      // A ")" four arguments on still ends the group, so the four-argument
      // rule reads its inside: "!" negates the whole "'' -a ''".
      {{"(", "!", "", "-a", "", ")"}, 0, ""},
      // A group's first argument is never its closing parenthesis.
      {{"x", "-a", "(", ")", ")"}, 0, ""},
  });
}

// The deep-nesting runs pass 200000 arguments; the kernel's argument space
// (a quarter of the stack limit) must hold them with their pointers.
bool argument_space_for(long count) {
  return sysconf(_SC_ARG_MAX) > count * (2 + static_cast<long>(sizeof(char*))) + 65536;
}

TEST(TestFullGrammar, DeepNestingNeedsNoRecursion) {
  const int depth = 100000;
  if (!argument_space_for(2 * depth))
    GTEST_SKIP() << "the stack limit leaves too little argument space";
  for (const char* last : {"b", "c"}) {
    std::vector<std::string> args(depth, "(");
    for (const char* word : {"a", "=", "a", "-a", "b", "=", last}) args.push_back(word);
    args.insert(args.end(), depth, ")");
    run_result r = run_test(args);
    EXPECT_EQ(r.status, std::string(last) == "b" ? 0 : 1) << r.err;
    EXPECT_EQ(r.err, "");
  }
  std::vector<std::string> unclosed(depth, "(");
  for (const char* word : {"a", "=", "a", "-a", "b", "=", "b"}) unclosed.push_back(word);
  run_result r = run_test(unclosed);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "test: ')' expected\n");
}

TEST(TestFullGrammar, OpenGroupsThatExhaustMemory) {
  if (SANITIZED) GTEST_SKIP() << "the sanitizer replaces the allocator";
  if (!argument_space_for(200000))
    GTEST_SKIP() << "the stack limit leaves too little argument space";
  std::vector<std::string> args(100000, "(");
  for (const char* word : {"a", "=", "a", "-a", "b", "=", "b"}) args.push_back(word);
  args.insert(args.end(), 100000, ")");
  run_spec spec = test_spec(args);
  preload_double(spec.env, "large_allocations_fail");
  set_env(spec.env, "ALLOCATION_LIMIT", "100000");
  run_result r = run_process(spec);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "test: memory exhausted\n");
}

TEST(TestMessages, ArgumentsAreQuotedInTheLocaleStyle) {
  check_runs({
      {{"a", "it's"}, 2, "test: missing argument after 'it\\'s'\n"},
      {{"a", "x\ty\\"}, 2, "test: missing argument after 'x\\ty\\\\'\n"},
      {{"a", ""}, 2, "test: missing argument after ''\n"},
      {{"a", "\x01"}, 2, "test: missing argument after '\\001'\n"},
  });
  run_spec spec = test_spec({"(", "a", "b", "c", "d", "e"});
  set_env(spec.env, "LC_ALL", "C.UTF-8");
  run_result r = run_process(spec);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "test: \u2018)\u2019 expected, found \u2018b\u2019\n");
}

}  // namespace
