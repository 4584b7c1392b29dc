// SPDX-License-Identifier: MIT
// Making one new regular file with the contents of an examined source: the
// source is opened and checked against the caller's examination, the
// destination is created exclusively, cloned or filled, stamped and given its
// mode.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

struct copy_options;

// A source opened for copying.
struct open_source {
  const char* name;
  int fd;
  struct stat status;  // of fd
};

// The new file of a successful copy, handed to the caller still open so that
// its final attributes land on this very file, whatever its name leads to
// later.  The caller closes fd and frees backup_name.
struct written_file {
  int fd;
  struct stat status;  // of fd, taken when it was created
  // The printable name of the backup made of the old destination, or null.
  char* backup_name;
};

// Opens src_name for reading and checks that it is still the file examined as
// src_status.  A file examined as regular is opened without blocking, so a
// FIFO put in its place cannot hang the copy.  Prints its own diagnostic.
[[nodiscard]] bool open_copy_source(const char* src_name, const struct stat* src_status,
                                    open_source* out);

// Copies the opened source to the new file dst_relname under dst_dir_fd
// (dst_name is the name shown in messages). src_status is the caller's status
// of the source; the new file is created with dst_mode & ~omitted_permissions.
// A file that this call created and could not complete is removed again.
// With kept not null, a successful copy leaves the new file open in kept;
// otherwise it is closed here.  Prints its own diagnostics and, with
// report_copy_method, the --debug line.  The source stays open.
[[nodiscard]] bool copy_regular_file(const open_source& source, const char* dst_name,
                                     int dst_dir_fd, const char* dst_relname,
                                     const copy_options* options, mode_t dst_mode,
                                     mode_t omitted_permissions, bool* dest_is_new,
                                     const struct stat* src_status, written_file* kept);
