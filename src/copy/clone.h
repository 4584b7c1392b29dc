// SPDX-License-Identifier: MIT
// Copy-on-write clones of a whole file, asked of the file system only where
// it may agree: once the file systems of two devices refused to clone at
// all, later files between them are not asked again.
#pragma once

#include <sys/types.h>

enum class clone_outcome { cloned, not_cloned, failed };

// Clones the source open on src_fd into the new, empty destination open on
// dst_fd (on devices src_dev and dst_dev), and sets the reflink result of
// the --debug line. not_cloned: the data must be copied; failed: a real
// error (no space, no memory, I/O), reported here with both names.
[[nodiscard]] clone_outcome clone_file(int src_fd, int dst_fd, const char* src_name,
                                       const char* dst_name, dev_t src_dev, dev_t dst_dev);
