// SPDX-License-Identifier: MIT
// The in-kernel copy, gated by the kernel release.
#pragma once

#include <sys/types.h>

// copy_file_range, where the kernel supports it, from *src_offset to
// *dst_offset (advanced by the kernel), or between the current offsets where
// they are null; bytes copied, 0 at end of input, or -1 with errno (ENOSYS
// on old kernels).
[[nodiscard]] ssize_t offload_copy_range(int src_fd, off_t* src_offset, int dst_fd,
                                         off_t* dst_offset, size_t length);
