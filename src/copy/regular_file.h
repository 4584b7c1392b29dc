// SPDX-License-Identifier: MIT
// Making one new regular file with the contents of an examined source: the
// source is opened and checked against the caller's examination, the
// destination is created exclusively, cloned or filled, stamped and given its
// mode.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

struct copy_options;
struct replacement;

// A source opened for copying.
struct open_source {
  const char* name;
  int fd;
  struct stat status;  // of fd
};

// Opens src_name for reading and checks that it is still the file examined as
// src_status.  A file examined as regular is opened without blocking, so a
// FIFO put in its place cannot hang the copy.  Prints its own diagnostic.
[[nodiscard]] bool open_copy_source(const char* src_name, const struct stat* src_status,
                                    open_source* out);

// Copies the opened source into a new file for the destination dst_relname
// under dst_dir_fd (dst_name is the name shown in messages), built away from
// that name in r (see replacement.h; the caller has set r->in_private_dir and
// r->dest_existed).  src_status is the caller's status of the source; the new
// file gets dst_mode & ~omitted_permissions.  On success the file is left
// open and unplaced in r; on failure whatever was made is left for
// end_replacement.  Prints its own diagnostics.  The source stays open.
[[nodiscard]] bool copy_regular_file(const open_source& source, const char* dst_name,
                                     int dst_dir_fd, const char* dst_relname,
                                     const copy_options* options, mode_t dst_mode,
                                     mode_t omitted_permissions, bool* dest_is_new,
                                     const struct stat* src_status, replacement* r);

// Prints the --debug line of the last copy: how its data was copied.
void print_copy_method_report();
