// SPDX-License-Identifier: MIT
// What every fuzz target needs besides the code under test: a check that
// turns a broken property into a crash libFuzzer keeps, the input split
// into fields, standard error captured around a call, and a scratch
// directory that goes away with the process.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

// What a target is checking just now (a locale, a style), printed with a
// failed check.
extern std::string fuzz_context;

// Ends the run as a crash, naming the property and where it was checked.
[[noreturn]] void fuzz_check_failed(const char* property, const char* file, int line);

#define FUZZ_CHECK(property) \
  ((property) ? (void)0 : fuzz_check_failed(#property, __FILE__, __LINE__))
#define FUZZ_FAIL(reason) fuzz_check_failed(reason, __FILE__, __LINE__)

// The input cut at every NUL byte: "a\0b" gives a and b, "" gives no field,
// "a\0" gives a and the empty text.
std::vector<std::string> split_fields(const uint8_t* data, size_t size);

// The input up to its first NUL byte, and what follows that NUL (empty when
// there is none).
struct text_and_settings {
  std::string text;
  std::string settings;
};
text_and_settings split_text(const uint8_t* data, size_t size);

// Collects what the code under test writes to stderr, so diagnostics can be
// checked and millions of them do not flood libFuzzer's own output (which
// keeps the original stream).
class stderr_capture {
 public:
  stderr_capture();
  ~stderr_capture();
  stderr_capture(const stderr_capture&) = delete;
  stderr_capture& operator=(const stderr_capture&) = delete;
  // Everything written so far.
  std::string text();

 private:
  FILE* saved_;
  FILE* memory_;
  char* buffer_ = nullptr;
  size_t length_ = 0;
};

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// when the process exits normally.
std::string make_scratch_dir(const char* tag);

// Creates a file, directory or symbolic link in a scratch tree; a failure
// ends the run, since every later check would be meaningless.
void make_file(const std::string& name);
void make_dir(const std::string& name);
void make_link(const std::string& target, const std::string& name);
