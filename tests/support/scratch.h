// A fresh scratch directory per test, removed afterwards, and small helpers
// to make fixture files in it.
#pragma once

#include <sys/types.h>

#include <string>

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
// Binds a socket at path (left in place when its descriptor is closed);
// false when that cannot be done.
bool make_socket(const std::string& path);
// Runs a shell command line for fixture set-up (never the programs under test);
// returns its exit status.
int shell(const std::string& command);
