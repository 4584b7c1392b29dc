// Moving an existing destination out of the way before it is replaced: the
// simple and numbered backup names, the directory scan for the next number,
// the cut of over-long names, and a rename that never replaces an existing
// numbered backup.
#pragma once

#include <sys/stat.h>

#include "src/copy/copy_options.h"

enum backup_outcome : int {
  backup_made,          // renamed; *backup_name_out holds the printable name
  backup_dest_vanished, // the destination was gone: treat it as absent
  backup_failed,        // already reported
};

// Renames dst_relname (under dst_dir_fd; printed as dst_name) to its backup
// name of options->backup_type.  On backup_made *backup_name_out receives the
// printable backup name (dst_name's directory part + the backup's relative
// name), which the caller releases with free().
[[nodiscard]] backup_outcome make_backup(const char* src_name, const struct stat* src_status,
                                         const char* dst_name, int dst_dir_fd,
                                         const char* dst_relname,
                                         const copy_options* options,
                                         char** backup_name_out);

// Renames dst_relname to its backup of kind backup_type (not
// without_backups).  Returns the backup's relative name (release with
// free()), or null with errno.
[[nodiscard]] char* backup_rename(int dst_dir_fd, const char* dst_relname,
                                  backup_kind backup_type);

// renameat2 with flags 0 or RENAME_NOREPLACE, emulated with a check and a
// plain rename where the kernel or file system lacks the flag.  Returns 0 or
// -1 with errno.
[[nodiscard]] int rename_with_flags(int dirfd1, const char* old_name, int dirfd2,
                                    const char* new_name, unsigned int flags);
