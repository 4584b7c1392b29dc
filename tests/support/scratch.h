// SPDX-License-Identifier: MIT
// A fresh scratch directory per test, removed afterwards, and small helpers
// to make fixture files in it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

struct scratch_dir {
  std::string path;
  scratch_dir();  // mkdtemp under $TMPDIR or /tmp, mode 0755
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

void write_file(const std::string& path, const std::string& content, mode_t mode = 0644);
std::string read_file(const std::string& path);
// True when something (a dangling symbolic link too) is at path.
bool exists(const std::string& path);
// lstat of path; the test fails when there is nothing at path.
struct stat status_of(const std::string& path);
// The names in directory path, without "." and "..", sorted.
std::vector<std::string> entry_names(const std::string& path);
// Binds a socket at path (left in place when its descriptor is closed);
// false when that cannot be done.
bool make_socket(const std::string& path);
// Runs a shell command line for fixture set-up (never the programs under test);
// returns its exit status.
int shell(const std::string& command);
