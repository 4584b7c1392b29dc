// SPDX-License-Identifier: MIT
// Running parts of test's evaluation many times in one process.  A syntax
// error ends test with status 2; here the program's syntax-error exit
// throws instead, and the throw unwinds the evaluation back to the caller
// (the harness builds the product with exceptions for this), which reports
// the status together with what went to standard error.
#pragma once

#include <string>
#include <vector>

// Once per process: the program name, the C locale and the exit status of
// fatal failures as test's start-up sets them, and the throwing exit.
void prepare_test_evaluation();

struct evaluation {
  int status;               // 0 true, 1 false, 2 syntax error
  std::string diagnostics;  // standard error during the evaluation
};

// Points test's argument cursor at argv (with the program name first) and
// runs step, which returns the value of what it evaluated.
evaluation evaluate(const std::vector<std::string>& argv, bool (*step)());

// The steps of main: no arguments is false; otherwise the argument-count
// rules, and nothing may be left over.
bool evaluate_whole_expression();

// True when diagnostics is exactly one line of test's: its name, ": ", a
// message and the newline.
bool is_one_diagnostic_line(const std::string& diagnostics);
