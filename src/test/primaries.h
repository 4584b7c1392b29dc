// SPDX-License-Identifier: MIT
// The primaries of test: string, integer and file tests with one or two
// operands. Each consumes its arguments from arg_pos and returns its value;
// a malformed operand ends the program through report_syntax_error.
#pragma once

#include <time.h>

// Left operand, binary operator and right operand at arg_pos; with
// left_is_length set the primary is written "-l STRING OP RIGHT".
[[nodiscard]] bool binary_operator(bool left_is_length);

// A two-byte operator token beginning with '-' at arg_pos and its operand.
[[nodiscard]] bool unary_test();

// Order of two timestamps: negative, zero or positive.
[[nodiscard]] int compare_timestamps(timespec t1, timespec t2);
