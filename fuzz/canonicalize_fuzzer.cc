// SPDX-License-Identifier: MIT
// canonicalize_name on texts with ".", "..", repeated slashes and links, in
// a scratch tree with relative, absolute, chained, looping and dangling
// links.  The working directory is the tree's root, and a text starting
// with "/" is taken inside the tree.  The result must be absolute and
// plain (no empty, "." or ".." component, no trailing slash); whenever the
// kernel resolves the text, the result must name the same file through
// directories that are no links, and canonicalizing it again must give it
// back unchanged.
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fuzz/harness.h"
#include "src/context/canonicalize.h"

namespace {

std::string root;

bool is_plain_absolute(const std::string& name) {
  if (name.empty() || name[0] != '/') return false;
  if (name == "/") return true;
  if (name.back() == '/') return false;
  size_t start = 1;
  for (;;) {
    size_t end = name.find('/', start);
    std::string component = name.substr(start, end == std::string::npos ? end : end - start);
    if (component.empty() || component == "." || component == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// No component of name below the tree's root is a symbolic link.
bool has_no_links_below_root(const std::string& name) {
  for (size_t end = root.size(); end != std::string::npos;) {
    end = name.find('/', end + 1);
    struct stat status;
    if (lstat(name.substr(0, end).c_str(), &status) != 0 || S_ISLNK(status.st_mode)) return false;
  }
  return true;
}

bool is_in_tree(const std::string& name) {
  return name == root || name.compare(0, root.size() + 1, root + "/") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The root itself must be free of links for the results to be comparable.
  char* real = realpath(make_scratch_dir("canonicalize").c_str(), nullptr);
  FUZZ_CHECK(real != nullptr);
  root = real;
  free(real);
  FUZZ_CHECK(chdir(root.c_str()) == 0);
  make_dir("a");
  make_dir("a/b");
  make_file("a/b/f");
  make_link(root + "/a/b", "abs");
  make_link("a/b", "rel");
  make_link("..", "a/up");
  make_link(".", "a/b/self");
  make_link("../../rel", "a/b/deep");
  make_link("a/b/f", "file");
  make_link("missing/x", "dangling");
  make_link("loop2", "loop1");
  make_link("loop1", "loop2");
  make_link("/", "top");
  // A chain longer than the expansions that come without loop checks.
  for (int i = 1; i < 25; i++) make_link("c" + std::to_string(i + 1), "c" + std::to_string(i));
  make_link("a", "c25");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = split_text(data, size).text;
  std::string name = !text.empty() && text[0] == '/' ? root + text : text;
  errno = 0;
  char* result = canonicalize_name(name.c_str());
  if (name.empty()) {
    FUZZ_CHECK(result == nullptr && errno == ENOENT);
    return 0;
  }
  FUZZ_CHECK(result != nullptr);
  std::string canonical = result;
  free(result);
  FUZZ_CHECK(is_plain_absolute(canonical));

  struct stat named, resolved;
  if (stat(name.c_str(), &named) != 0 || !is_in_tree(canonical)) return 0;
  FUZZ_CHECK(stat(canonical.c_str(), &resolved) == 0);
  FUZZ_CHECK(named.st_dev == resolved.st_dev && named.st_ino == resolved.st_ino);
  FUZZ_CHECK(has_no_links_below_root(canonical));
  char* again = canonicalize_name(canonical.c_str());
  FUZZ_CHECK(again != nullptr && canonical == again);
  free(again);
  return 0;
}
