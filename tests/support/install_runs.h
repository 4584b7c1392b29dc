// SPDX-License-Identifier: MIT
// The black-box tests' one way to run the built install: as "install" in a
// chosen working directory, and optionally as uid 65534 or with a stand-in
// strip program.  A test that needs more (a double, another environment,
// strace) changes the run that install_spec describes before starting it.
#pragma once

#include <string>
#include <vector>

#include "tests/support/process_runner.h"
#include "tests/support/scratch.h"

// A run of install (argv[0] "install") with the given arguments, in cwd.
run_spec install_spec(const std::string& cwd, const std::vector<std::string>& args);

run_result run_install(const std::string& cwd, const std::vector<std::string>& args);

// The same as uid and gid 65534, from reachable copies of the program and
// its preloaded doubles (see unprivileged_child.h).
run_result run_install_unprivileged(const std::string& cwd, const std::vector<std::string>& args);

// Makes dir/bin/strip a shell script with the given body and puts dir/bin
// first in PATH of env.
void fake_strip(const scratch_dir& dir, std::vector<std::string>& env, const std::string& body);
