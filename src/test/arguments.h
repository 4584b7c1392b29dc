// SPDX-License-Identifier: MIT
// The argument vector that test evaluates, the cursor that walks it, and the
// syntax errors that end the evaluation. The grammar and the primaries share
// this one cursor: each consumes what it reads by moving arg_pos forward.
#pragma once

// argv as given; arg_list[arg_count] is the terminating null pointer.
extern char** arg_list;
extern int arg_count;
// Index of the next argument not yet consumed; starts at 1.
extern int arg_pos;

// Exit statuses of test.
enum : int { test_true = 0, test_false = 1, test_error = 2 };

// Prints the formatted message as one diagnostic and exits with test_error.
[[noreturn]] void report_syntax_error(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// When set, report_syntax_error hands test_error to it after the diagnostic
// instead of exiting: a harness that evaluates many argument vectors in one
// process leaves a failed evaluation through it.  Should it return, the
// process exits as usual.
extern void (*syntax_error_exit)(int status);

// "missing argument after %s", naming the last argument of the command line
// whatever the parser was looking at.
[[noreturn]] void fail_missing_argument();

// True when the argument at index is exactly the given token.
[[nodiscard]] bool argument_is(int index, const char* token);
