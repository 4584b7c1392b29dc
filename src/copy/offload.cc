// SPDX-License-Identifier: MIT
// The in-kernel copy, used only on kernels whose copy_file_range is known to
// copy correctly between any two files (5.3 and later); older kernels answer
// as if the call did not exist, so the caller falls back to read/write.
#include <errno.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "src/copy/offload.h"

namespace {

// Whether copy_file_range may be used: 0 not yet decided, 1 usable,
// -1 not usable. Decided once per process.
int offload_support = 0;

// Releases before 5.3 ("4.19", "5.2.21") are refused; two-digit major
// numbers and anything unexpected are accepted, since a refusing kernel
// still makes the copy fall back.
bool release_allows_offload(const char* r) {
  if (r[0] == '\0' || r[1] != '.') return true;
  if (r[0] < '5') return false;
  if (r[0] == '5' && r[2] != '\0' && r[3] == '.' && r[2] <= '2') return false;
  return true;
}

}  // namespace

ssize_t offload_copy_range(int src_fd, off_t* src_offset, int dst_fd, off_t* dst_offset,
                           size_t length) {
  if (offload_support == 0) {
    struct utsname name;
    offload_support = (uname(&name) != 0 || release_allows_offload(name.release)) ? 1 : -1;
  }
  if (offload_support < 0) {
    errno = ENOSYS;
    return -1;
  }
  return copy_file_range(src_fd, src_offset, dst_fd, dst_offset, length, 0);
}
