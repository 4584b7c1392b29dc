// SPDX-License-Identifier: MIT
// The -C comparison: whether an installed file already matches its source in
// everything install would set.
#pragma once

#include <cstddef>

struct copy_options;
struct stat;

// False when the installed file already matches the source in everything
// install would set; any failed lookup means a copy is needed.  On false the
// matching file is left open read-only in *installed_fd (the caller closes
// it), with its status in *installed_status.
[[nodiscard]] bool copy_is_needed(const char* source, int dir_fd, const char* dest_base,
                                  const char* dest_name, const copy_options* options,
                                  int* installed_fd, struct stat* installed_status);

// Size of each of the two comparison buffers.
inline constexpr std::size_t compare_block_size = 4096;

// Reads up to compare_block_size bytes into buffer; returns the count read,
// also after an error (errno is 0 at end of file).
[[nodiscard]] std::size_t read_up_to(int fd, char* buffer);
