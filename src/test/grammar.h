// SPDX-License-Identifier: MIT
// The expression grammar of test: the POSIX rules that read one to four
// arguments by their count, and the full grammar of "!", "-a", "-o" and
// parenthesised groups used otherwise.
#pragma once

// Evaluates the next nargs arguments (at least 1) from arg_pos.
[[nodiscard]] bool posixtest(int nargs);

// The full grammar: an "-o" chain of "-a" chains of terms, from arg_pos to
// wherever the expression ends.
[[nodiscard]] bool parse_or_chain();

// The twelve binary operator spellings ("=", "==", "!=", "-nt", "-ot", "-ef",
// "-eq", "-ne", "-lt", "-le", "-gt", "-ge").
[[nodiscard]] bool is_binary_operator(const char* token);

// A two-byte token beginning with '-', whatever its second byte.
[[nodiscard]] bool is_unary_operator_token(const char* token);
