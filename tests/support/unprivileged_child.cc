// SPDX-License-Identifier: MIT
// The copies live in one directory per test process under the scratch
// base, removed when that process exits (not when a forked child does).
#include "tests/support/unprivileged_child.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <vector>

#include "tests/support/scratch.h"

namespace {

// Prepares a run_spec so that its child can execute as another user. run_as_unprivileged swaps the
// program and the LD_PRELOAD libraries for the paths reachable_copy returns, which makes each copy
// on first request and remembers it by original path. The directory is created with the first
// copy, and its path and creator's pid are kept for the exit handler that removes it.
std::string scratch_base() {
  const char* tmp = getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

// True when others may enter path and every directory above it.
bool others_may_enter(std::string path) {
  // For "/tmp/a" this tests "/tmp/a", then "/tmp"; cutting at the leading slash leaves an empty
  // string, so "/" itself is not tested.
  while (!path.empty()) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) break;
    path.resize(slash);
  }
  return true;
}

pid_t copies_owner = 0;
std::string copies_dir;

void remove_copies() {
  if (getpid() == copies_owner) shell("rm -rf '" + copies_dir + "'");
}

const std::string& copies_directory() {
  if (copies_dir.empty()) {
    std::string tmpl = scratch_base() + "/quenlo-programs-XXXXXX";
    // mkdtemp creates the directory with mode 0700, which would shut uid 65534 out without the
    // chmod.
    if (mkdtemp(tmpl.data()) == nullptr || chmod(tmpl.c_str(), 0755) != 0) abort();
    copies_dir = tmpl;
    copies_owner = getpid();
    atexit(remove_copies);
  }
  return copies_dir;
}

bool copy_file(const std::string& from, const std::string& to) {
  std::string data = read_file(from);
  // An empty source file counts as a failure too.
  if (data.empty()) return false;
  write_file(to, data, 0755);
  return true;
}

std::vector<std::string> split_preload_list(const std::string& list) {
  std::vector<std::string> names;
  std::string name;
  // The added colon ends the last name; empty names are dropped, so "a.so: b.so" gives two.
  for (char c : list + ":") {
    if (c == ':' || c == ' ') {
      if (!name.empty()) names.push_back(name);
      name.clear();
    } else {
      name += c;
    }
  }
  return names;
}

}  // namespace

std::string why_no_unprivileged_child() {
  if (geteuid() != 0) return "needs root to run a child as uid 65534";
  if (!others_may_enter(scratch_base()))
    return "uid 65534 cannot enter the scratch base " + scratch_base();
  return "";
}

std::string reachable_copy(const std::string& path) {
  static std::map<std::string, std::string> copies;
  auto known = copies.find(path);
  if (known != copies.end()) return known->second;
  std::string name = path.substr(path.find_last_of('/') + 1);
  // The count keeps equal base names apart: /x/a.so and /y/a.so become 0-a.so and 1-a.so.
  std::string copy = copies_directory() + "/" + std::to_string(copies.size()) + "-" + name;
  if (!copy_file(path, copy)) {
    ADD_FAILURE() << "cannot copy " << path << " for uid 65534";
    return path;
  }
  copies[path] = copy;
  return copy;
}

void run_as_unprivileged(run_spec& spec) {
  // Must come before program is overwritten, or argv[0] would name the copy.
  if (spec.argv.empty()) spec.argv = {spec.program};
  spec.program = reachable_copy(spec.program);
  const std::string preload = "LD_PRELOAD=";
  for (auto& entry : spec.env) {
    if (entry.compare(0, preload.size(), preload) != 0) continue;
    std::string copies;
    for (const auto& library : split_preload_list(entry.substr(preload.size()))) {
      if (!copies.empty()) copies += ':';
      copies += reachable_copy(library);
    }
    entry = preload + copies;
  }
  spec.uid = unprivileged_uid;
  spec.gid = unprivileged_uid;
}
