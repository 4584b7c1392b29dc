// SPDX-License-Identifier: MIT
// The expression grammar. One to four arguments are read by the POSIX
// argument-count rules; longer expressions by the full grammar of "-o"
// chains of "-a" chains of terms, where a term is a primary or a group, each
// after any number of "!". Groups may nest as deeply as a command line
// allows, so the full grammar keeps its open groups on a heap-grown stack
// instead of recursing: no argument vector can exhaust the machine stack.
#include "src/test/grammar.h"

#include <assert.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "lib/alloc.h"
#include "lib/i18n.h"
#include "lib/quote.h"
#include "src/test/arguments.h"
#include "src/test/primaries.h"

bool is_binary_operator(const char* token) {
  static const char* const operators[] = {"=",   "==",  "!=",  "-nt", "-ot", "-ef",
                                          "-eq", "-ne", "-lt", "-le", "-gt", "-ge"};
  for (const char* op : operators)
    if (strcmp(token, op) == 0) return true;
  return false;
}

bool is_unary_operator_token(const char* token) {
  return token[0] == '-' && token[1] != '\0' && token[2] == '\0';
}

namespace {

// What the argument-count rules made of their arguments: a settled value, or
// a hand-over to the full grammar at arg_pos, whose result is inverted when
// the four-argument rule's "!" applies.
struct count_reading {
  bool value;
  bool needs_grammar;
  bool negated;
};

count_reading settled(bool value) { return {value, false, false}; }
count_reading full_grammar() { return {false, true, false}; }

bool eval_two_args() {
  int p = arg_pos;
  if (argument_is(p, "!")) {
    arg_pos = p + 2;
    return arg_list[p + 1][0] == '\0';
  }
  if (is_unary_operator_token(arg_list[p])) return unary_test();
  fail_missing_argument();
}

count_reading eval_three_args() {
  int p = arg_pos;
  // The binary operator comes first: "! = x" compares the strings ! and x.
  if (is_binary_operator(arg_list[p + 1])) return settled(binary_operator(false));
  if (argument_is(p, "!")) {
    arg_pos = p + 1;
    return settled(!eval_two_args());
  }
  if (argument_is(p, "(") && argument_is(p + 2, ")")) {
    arg_pos = p + 3;
    return settled(arg_list[p + 1][0] != '\0');
  }
  if (argument_is(p + 1, "-a") || argument_is(p + 1, "-o")) return full_grammar();
  report_syntax_error(_("%s: binary operator expected"), quote_locale(arg_list[p + 1]));
}

count_reading eval_four_args() {
  int p = arg_pos;
  if (argument_is(p, "!")) {
    arg_pos = p + 1;
    if (arg_pos >= arg_count) fail_missing_argument();
    count_reading inner = eval_three_args();
    if (inner.needs_grammar)
      inner.negated = true;
    else
      inner.value = !inner.value;
    return inner;
  }
  if (argument_is(p, "(") && argument_is(p + 3, ")")) {
    arg_pos = p + 1;
    bool value = eval_two_args();
    arg_pos++;  // over the ")"
    return settled(value);
  }
  return full_grammar();
}

count_reading apply_count_rules(int nargs) {
  assert(0 < nargs);
  switch (nargs) {
    case 1: {
      bool value = arg_list[arg_pos][0] != '\0';
      arg_pos++;
      return settled(value);
    }
    case 2: return settled(eval_two_args());
    case 3: return eval_three_args();
    case 4: return eval_four_args();
    default:
      if (arg_pos >= arg_count) fail_missing_argument();
      return full_grammar();
  }
}

// The arguments a group at index i hands to the count rules. The group ends
// at the first ")" one to four arguments after its first argument, or else
// takes everything after the "(". Scripts rely on this reading, even where it
// makes some nested groups errors.
int group_argument_count(int i) {
  for (int j = i + 2; j <= i + 5 && j < arg_count; j++)
    if (argument_is(j, ")")) return j - (i + 1);
  return arg_count - i - 1;
}

// A term as far as it is read without the stack of open groups: the value
// of a primary, or an opened group and the argument count of its inside.
struct term {
  bool negated;
  bool opens_group;
  bool value;
  int group_nargs;
};

term parse_term() {
  term t = {false, false, false, 0};
  int i = arg_pos;
  if (i >= arg_count) fail_missing_argument();
  while (argument_is(i, "!")) {
    t.negated = !t.negated;
    i++;
    if (i == arg_count) {
      arg_pos = i;
      fail_missing_argument();
    }
  }
  arg_pos = i;
  int remaining = arg_count - i;
  if (argument_is(i, "(")) {
    arg_pos = i + 1;
    if (arg_pos == arg_count) fail_missing_argument();
    t.opens_group = true;
    t.group_nargs = group_argument_count(i);
  } else if (remaining >= 4 && argument_is(i, "-l") && is_binary_operator(arg_list[i + 2])) {
    t.value = binary_operator(true);
  } else if (remaining >= 3 && is_binary_operator(arg_list[i + 1])) {
    t.value = binary_operator(false);
  } else if (is_unary_operator_token(arg_list[i])) {
    t.value = unary_test();
  } else {
    // Any other word, even "-", "!x" or "(x", is a string.
    t.value = arg_list[i][0] != '\0';
    arg_pos = i + 1;
  }
  return t;
}

// Checks and consumes the ")" that ends a group.
bool close_group(bool value) {
  if (arg_pos == arg_count) report_syntax_error(_("%s expected"), quote_locale(")"));
  if (!argument_is(arg_pos, ")"))
    report_syntax_error(_("%s expected, found %s"), quote_n_style(0, quote_locale_marks, ")"),
                        quote_n_style(1, quote_locale_marks, arg_list[arg_pos]));
  arg_pos++;
  return value;
}

// Consumes "-a" or "-o" when it is next; a term must follow it.
bool take_connective(const char* token) {
  if (!argument_is(arg_pos, token)) return false;
  arg_pos++;
  if (arg_pos >= arg_count) fail_missing_argument();
  return true;
}

// A group whose inside the full grammar is reading, with what the enclosing
// term and chains need once its ")" is reached.
struct open_group {
  bool term_negated;   // an odd number of "!" before the "("
  bool inner_negated;  // the four-argument rule's "!" inside it
  bool or_value;       // the enclosing chains' values so far
  bool and_value;
};

struct open_group_stack {
  open_group* items = nullptr;
  ptrdiff_t count = 0;
  ptrdiff_t capacity = 0;
  open_group_stack() = default;
  open_group_stack(const open_group_stack&) = delete;
  open_group_stack& operator=(const open_group_stack&) = delete;
  ~open_group_stack() { free(items); }

  void push(open_group g) {
    if (count == capacity)
      items = static_cast<open_group*>(grow_array_checked(items, &capacity, 1, -1, sizeof *items));
    items[count++] = g;
  }
  open_group pop() { return items[--count]; }
};

}  // namespace

bool parse_or_chain() {
  open_group_stack groups;
  bool or_value = false;
  bool and_value = true;
  for (;;) {
    term t = parse_term();
    bool value = t.value;
    if (t.opens_group) {
      count_reading inside = apply_count_rules(t.group_nargs);
      if (inside.needs_grammar) {
        groups.push({t.negated, inside.negated, or_value, and_value});
        or_value = false;
        and_value = true;
        continue;
      }
      value = close_group(inside.value);
    }
    value = value != t.negated;
    // Fold the term into its chains. Every term is evaluated, decided or
    // not, so later file tests run and later syntax errors are reported.
    // A chain that ends here may end the group around it, and so on out.
    for (;;) {
      and_value = and_value && value;
      if (take_connective("-a")) break;
      or_value = or_value || and_value;
      if (take_connective("-o")) {
        and_value = true;
        break;
      }
      if (groups.count == 0) return or_value;
      open_group g = groups.pop();
      value = close_group(or_value != g.inner_negated) != g.term_negated;
      or_value = g.or_value;
      and_value = g.and_value;
    }
  }
}

bool posixtest(int nargs) {
  assert(0 < nargs);
  count_reading reading = apply_count_rules(nargs);
  if (!reading.needs_grammar) return reading.value;
  return parse_or_chain() != reading.negated;
}
