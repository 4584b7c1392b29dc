// SPDX-License-Identifier: MIT
// Runs a built program as a child with a chosen argv[0], environment,
// working directory, user and standard streams, and captures its status and
// output. The black-box tests start the programs under test through it, and
// so do the unit tests that run a tool (a shell, getfacl, filefrag) or this
// test program itself (child_test.h). Only fixture set-up goes through a
// shell instead (shell() in scratch.h).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// descriptor: standard input only, the run_spec's in_descriptor (a terminal,
// say).
enum class stream_setup { pipe, closed, dev_null, dev_full, descriptor };

struct run_spec {
  std::string program;            // path passed to execve
  std::vector<std::string> argv;  // argv[0] included; empty: {program}
  std::vector<std::string> env = base_environment();
  std::string input;  // written to standard input (pipe)
  stream_setup in = stream_setup::pipe;
  stream_setup out = stream_setup::pipe;
  stream_setup err = stream_setup::pipe;
  int in_descriptor = -1;              // standard input with in = descriptor
  std::string cwd;                     // empty: the test's own
  uid_t uid = static_cast<uid_t>(-1);  // run as this user (and gid) when set
  gid_t gid = static_cast<gid_t>(-1);
  mode_t umask_value = 022;
  int timeout_seconds = 60;
  // When interrupt_signal is set, it is sent once, interrupt_after_seconds
  // after the start, and the run goes on to its end.
  int interrupt_signal = 0;
  double interrupt_after_seconds = 0;

  // LC_ALL=C, a standard PATH and the sanitizer settings of the test's own
  // environment, nothing else.
  static std::vector<std::string> base_environment();
};

struct run_result {
  int status = -1;  // exit status, or -1 when killed by a signal or never started
  int signal = 0;   // the terminating signal, or 0
  bool timed_out = false;
  std::string out;
  std::string err;  // the child's standard error, or why no child could be started
};

run_result run_process(const run_spec& spec);

// Shorthand: run program with the given arguments (argv[0] = program).
run_result run_program(const std::string& program, const std::vector<std::string>& args);

// Sets or replaces NAME=value in an environment list.
void set_env(std::vector<std::string>& env, const std::string& name, const std::string& value);

// The same for each "NAME=value" text of assignments.
void set_env_assignments(std::vector<std::string>& env,
                         const std::vector<std::string>& assignments);

// Lets a preloaded test double load into a program of the sanitizer build,
// whose runtime otherwise insists on coming first; other sanitizer settings
// are kept.
void allow_preload_before_sanitizer(std::vector<std::string>& env);

// Puts the test double DOUBLES_DIR/<name>.so in LD_PRELOAD of env, so that
// it loads into the sanitizer build too.
void preload_double(std::vector<std::string>& env, const std::string& name);

// The arguments of first followed by those of rest.
std::vector<std::string> concat(std::vector<std::string> first,
                                const std::vector<std::string>& rest);

// Arguments as failure messages show them: ["-m", "a b"].
std::string describe_args(const std::vector<std::string>& args);
