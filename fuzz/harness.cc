// SPDX-License-Identifier: MIT
// The shared pieces of the fuzz targets.
#include "fuzz/harness.h"

#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

std::string fuzz_context;

void fuzz_check_failed(const char* property, const char* file, int line) {
  // Straight to the descriptor: stderr may be a capture just now.
  dprintf(STDERR_FILENO, "fuzz check failed at %s:%d: %s%s%s\n", file, line, property,
          fuzz_context.empty() ? "" : " -- ", fuzz_context.c_str());
  abort();
}

std::vector<std::string> split_fields(const uint8_t* data, size_t size) {
  std::vector<std::string> fields;
  // Without this return an empty input would yield one empty field instead of none.
  if (size == 0) return fields;
  const char* p = reinterpret_cast<const char*>(data);
  const char* end = p + size;
  for (;;) {
    const char* nul = static_cast<const char*>(memchr(p, '\0', static_cast<size_t>(end - p)));
    // After a trailing NUL, p equals end, so memchr searches zero bytes and the empty last field
    // is added here.
    if (nul == nullptr) {
      fields.emplace_back(p, end);
      return fields;
    }
    fields.emplace_back(p, nul);
    p = nul + 1;
  }
}

text_and_settings split_text(const uint8_t* data, size_t size) {
  const char* p = reinterpret_cast<const char*>(data);
  const char* nul = static_cast<const char*>(memchr(p, '\0', size));
  if (nul == nullptr) return {std::string(p, size), std::string()};
  // Later NULs stay inside settings, since the range constructor does not stop at them.
  return {std::string(p, nul), std::string(nul + 1, p + size)};
}

// Swaps the stdio pointer and leaves descriptor 2 alone, so output sent straight to the descriptor
// bypasses the capture. Nested captures must end in reverse order, as each restores the stream it
// found.
stderr_capture::stderr_capture() : saved_(stderr) {
  memory_ = open_memstream(&buffer_, &length_);
  FUZZ_CHECK(memory_ != nullptr);
  stderr = memory_;
}

stderr_capture::~stderr_capture() {
  stderr = saved_;
  // Closing may still flush into buffer_ and move it, so the free has to come after; the memory
  // stream leaves the buffer to its opener.
  fclose(memory_);
  free(buffer_);
}

std::string stderr_capture::text() {
  // open_memstream brings buffer_ and length_ up to date on a flush or close.
  fflush(memory_);
  return std::string(buffer_, length_);
}

namespace {

// Allocated on first use and never deleted, so the list still exists when the exit handler walks
// it.
std::vector<std::string>* scratch_dirs;

int remove_entry(const char* name, const struct stat*, int, struct FTW*) {
  return remove(name) == 0 ? 0 : -1;
}

void remove_scratch_dirs() {
  // FTW_DEPTH visits a directory after its contents, because remove needs it empty. FTW_PHYS keeps
  // the walk from following links: one pointing to "/" is itself removed and its target left
  // alone.
  for (const std::string& dir : *scratch_dirs)
    nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

std::string make_scratch_dir(const char* tag) {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quenlo-" + tag + "-XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  FUZZ_CHECK(mkdtemp(name.data()) != nullptr);
  if (scratch_dirs == nullptr) {
    scratch_dirs = new std::vector<std::string>;
    atexit(remove_scratch_dirs);
  }
  scratch_dirs->push_back(name.data());
  return name.data();
}

void make_file(const std::string& name) {
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(write(fd, "x\n", 2) == 2);
  FUZZ_CHECK(close(fd) == 0);
}

void make_dir(const std::string& name) { FUZZ_CHECK(mkdir(name.c_str(), 0755) == 0); }

void make_link(const std::string& target, const std::string& name) {
  FUZZ_CHECK(symlink(target.c_str(), name.c_str()) == 0);
}
