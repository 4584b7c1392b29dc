// SPDX-License-Identifier: MIT
// Moving an existing destination out of the way before it is replaced: the
// simple and numbered backup names, the directory scan for the next number,
// the cut of over-long names, and a rename that never replaces an existing
// numbered backup.
#pragma once

#include <sys/stat.h>

#include "src/copy/copy_options.h"

enum backup_outcome : int {
  backup_made,           // renamed; *backup_name_out holds the printable name
  backup_dest_vanished,  // the destination was gone: treat it as absent
  backup_failed,         // already reported
};

// Renames dst_relname (under dst_dir_fd; printed as dst_name) to its backup
// name of options->backup_type.  On backup_made *backup_name_out receives the
// printable backup name (dst_name's directory part + the backup's relative
// name), which the caller releases with free().
[[nodiscard]] backup_outcome make_backup(const char* src_name, const struct stat* src_status,
                                         const char* dst_name, int dst_dir_fd,
                                         const char* dst_relname, const copy_options* options,
                                         char** backup_name_out);

// The guard of a simple backup: renaming onto dst_relname's simple backup
// name would destroy the file there, so when that file is the source
// (examined as src_status, whatever name or link leads to it) this prints
// "backing up %s might destroy source;  %s not copied" and returns true.
// Numbered backups never replace a name, so they pass.
[[nodiscard]] bool backup_would_destroy_source(const char* src_name, const struct stat* src_status,
                                               const char* dst_name, int dst_dir_fd,
                                               const char* dst_relname,
                                               const copy_options* options);

// Like make_backup without the guard, for an old destination that has
// already left its name: from_name under from_dir_fd (null: dst_relname
// itself) is renamed to dst_relname's backup name.
[[nodiscard]] backup_outcome move_to_backup(int from_dir_fd, const char* from_name,
                                            const char* dst_name, int dst_dir_fd,
                                            const char* dst_relname, const copy_options* options,
                                            char** backup_name_out);

// backup_rename for a file that is elsewhere: from_name under from_dir_fd
// (null: dst_relname itself) is renamed to dst_relname's backup name.
[[nodiscard]] char* backup_rename_from(int from_dir_fd, const char* from_name, int dst_dir_fd,
                                       const char* dst_relname, backup_kind backup_type);

// Renames dst_relname to its backup of kind backup_type (not
// without_backups).  Returns the backup's relative name (release with
// free()), or null with errno.
[[nodiscard]] char* backup_rename(int dst_dir_fd, const char* dst_relname, backup_kind backup_type);

// The names a numbered-backup scan reads in turn: next(source) gives the
// next directory entry's name, or null at the end.
using entry_name_reader = const char* (*)(void* source);

// A numbered backup name while a directory is scanned for it.
struct numbered_candidate {
  char* buffer;  // malloc'd: the destination's relative name up to the
                 // end of its last component, then ".~N~"
  size_t capacity;
  size_t base_offset;  // where that last component starts
  size_t base_length;  // its length without trailing slashes
  size_t digits;       // the digit count of N
};

enum numbered_scan : int {
  scan_none_found,  // no name is a numbered backup of the component
  scan_found,
  scan_found_longer,  // the new N has one more digit than the highest found
  scan_no_memory,     // the buffer could not grow; it is left intact
};

// The directory scan of backup_rename over names from anywhere: reads every
// name and leaves N one more than the highest numbered backup of the
// component among them, or the N already there when that is larger.  The
// buffer is reallocated when N needs more room.
[[nodiscard]] numbered_scan scan_numbered_names(numbered_candidate* candidate,
                                                entry_name_reader next, void* source);

// renameat2 with flags 0 or RENAME_NOREPLACE, emulated with a check and a
// plain rename where the kernel or file system lacks the flag.  Returns 0 or
// -1 with errno.
[[nodiscard]] int rename_with_flags(int dirfd1, const char* old_name, int dirfd2,
                                    const char* new_name, unsigned int flags);
