// Shared helpers of the black-box tests of installing files: running the
// built install in a scratch directory, examining results, and loading test
// doubles into it.  Header-only: the program and double locations are
// definitions of each test executable.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/process_runner.h"
#include "tests/support/scratch.h"

// A run of install (argv[0] "install") with dir as working directory.
inline run_spec install_spec(const scratch_dir& dir, const std::vector<std::string>& args) {
  run_spec spec;
  spec.program = INSTALL_PROGRAM;
  spec.argv = {"install"};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.cwd = dir.path;
  return spec;
}

inline run_result run_install(const scratch_dir& dir, const std::vector<std::string>& args) {
  return run_process(install_spec(dir, args));
}

// lstat of path; the test fails when it does not exist.
inline struct stat status_of(const std::string& path) {
  struct stat status = {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path << " does not exist";
  return status;
}

inline bool exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// Puts DOUBLES_DIR/<name>.so in LD_PRELOAD of env (with the sanitizer's
// link-order check off in the sanitizer build).
inline void preload_double(std::vector<std::string>& env, const std::string& name) {
  set_env(env, "LD_PRELOAD", std::string(DOUBLES_DIR) + "/" + name + ".so");
  if (SANITIZED) allow_preload_before_sanitizer(env);
}

// Makes dir/bin/strip a shell script with the given body and puts dir/bin
// first in PATH of env.
inline void fake_strip(const scratch_dir& dir, std::vector<std::string>& env,
                       const std::string& body) {
  shell("mkdir -p '" + dir.path + "/bin'");
  write_file(dir / "bin/strip", "#!/bin/sh\n" + body + "\n", 0755);
  set_env(env, "PATH", dir.path + "/bin:/usr/bin:/bin");
}
