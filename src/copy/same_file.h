// SPDX-License-Identifier: MIT
// Deciding whether an existing destination that shares the source's inode
// number may be replaced, or is the source itself; and the name-level
// operations that decision and the destination table rest on.
#pragma once

#include <sys/stat.h>

struct copy_options;

// True when the destination may be replaced.  src_status was taken following
// links, dst_status without following a final link; the caller checks only
// when their inode numbers are equal.  On false "%s and %s are the same file"
// has been reported, naming the destination by dst_name when given (the name
// the user wrote) and by relname_or_dot otherwise.
[[nodiscard]] bool same_file_check(const char* src_name, const struct stat* src_status,
                                   int dst_dir_fd, const char* relname_or_dot,
                                   const struct stat* dst_status, const copy_options* options,
                                   const char* dst_name = nullptr);

// True when both names have the same last component and their parent
// directories (looked up under the given descriptors) are one directory.
// A parent that cannot be examined ends the process.
[[nodiscard]] bool same_name(int dirfd1, const char* name1, int dirfd2, const char* name2);
