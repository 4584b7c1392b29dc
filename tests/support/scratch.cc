// SPDX-License-Identifier: MIT
#include "tests/support/scratch.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>

scratch_dir::scratch_dir() {
  const char* tmp = getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/quenlo-test-XXXXXX";
  // mkdtemp replaces the X's in the string itself, so tmpl holds the real name from here on.
  if (mkdtemp(tmpl.data()) == nullptr) abort();
  // mkdtemp creates the directory with mode 0700; children running as uid 65534 need to pass
  // through it.
  chmod(tmpl.c_str(), 0755);
  path = tmpl;
}

scratch_dir::~scratch_dir() {
  // Permission tests may leave unreadable directories behind.
  shell("chmod -R u+rwx '" + path + "' 2>/dev/null; rm -rf '" + path + "'");
}

void write_file(const std::string& path, const std::string& content, mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (fd < 0) abort();
  // A short write aborts too, so no test goes on with a partial fixture.
  if (write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) abort();
  // The mode given to open is reduced by the umask and ignored for an existing file. With umask
  // 022, 0666 would become 0644; fchmod sets it exactly.
  fchmod(fd, mode);
  close(fd);
}

std::string read_file(const std::string& path) {
  std::string data;
  int fd = open(path.c_str(), O_RDONLY);
  // A file that cannot be opened reads as empty; use exists to tell the two apart.
  if (fd < 0) return data;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
  close(fd);
  return data;
}

bool exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

struct stat status_of(const std::string& path) {
  struct stat status {};
  // A failed expectation does not stop the test, and the caller then gets an all-zero status.
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path << ": " << strerror(errno);
  return status;
}

std::vector<std::string> entry_names(const std::string& path) {
  std::vector<std::string> names;
  DIR* stream = opendir(path.c_str());
  // A directory that cannot be opened looks like an empty one.
  if (stream == nullptr) return names;
  while (dirent* entry = readdir(stream)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(stream);
  // readdir promises no order, so sorting makes the list comparable.
  std::sort(names.begin(), names.end());
  return names;
}

int shell(const std::string& command) {
  int status = system(command.c_str());
  // A shell that was ended by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool make_socket(const std::string& path) {
  sockaddr_un address = {};
  // The terminating null must fit as well: where sun_path has 108 bytes, the longest path is 107.
  if (path.size() >= sizeof address.sun_path) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  address.sun_family = AF_UNIX;
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}
