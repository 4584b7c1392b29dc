// Capturing what command-line support code writes to standard output and
// standard error, either in the test process itself or in a forked child
// for code that ends the process.
#pragma once

#include <functional>
#include <string>

// Runs body with descriptor fd (1 or 2) sent to a temporary file, flushing
// stdio around it, and returns what was written there.
std::string capture_output(int fd, const std::function<void()>& body);

struct child_output {
  int status = -1;  // exit status, or -1 when the child did not exit normally
  std::string out;
  std::string err;
};

// Forks; the child runs body with its standard output and standard error
// captured and exits with 0 when body returns.
child_output run_capturing(const std::function<void()>& body);
