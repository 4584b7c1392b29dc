// SPDX-License-Identifier: MIT
// Opening files and directories without ever landing on descriptors 0, 1 or
// 2.  A program started with a standard stream closed would otherwise get a
// source, a destination or a saved working directory on that descriptor, and
// a later write to "standard output" would go into the file.
#pragma once

#include <dirent.h>
#include <sys/types.h>

// close(fd) on a path that is already failing: the error number that
// describes the failure survives.
void close_keeping_errno(int fd);

// open(name, flags); callers never pass O_CREAT.  Returns a descriptor of 3
// or more (still close-on-exec when flags ask for it), or -1 with errno.
[[nodiscard]] int open_keeping_std_free(const char* name, int flags);

// openat(dir_fd, name, flags, mode), the mode used only with O_CREAT.
// Returns a descriptor of 3 or more, or -1 with errno.
[[nodiscard]] int openat_keeping_std_free(int dir_fd, const char* name, int flags, mode_t mode = 0);

// Opens name under dir_fd as a directory (extra_flags | O_RDONLY | O_NOCTTY |
// O_NONBLOCK | O_DIRECTORY | O_CLOEXEC) and makes a stream of it.  On success
// *fd_out receives the stream's descriptor (closed by closedir).  Returns null
// with errno on failure, having closed any descriptor it opened.
[[nodiscard]] DIR* open_directory_stream_at(int dir_fd, const char* name, int extra_flags,
                                            int* fd_out);
