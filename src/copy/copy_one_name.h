// SPDX-License-Identifier: MIT
// The copy engine's entry and its per-name decision procedure: examine the
// source and the destination, refuse what must not be done, move an existing
// destination out of the way, announce, copy, and put a backup back when the
// copy fails.
#pragma once

#include "src/copy/regular_file.h"

struct copy_options;

// The engine's entry for one command-line operand.  dst_name is the
// destination as printed in messages; dst_relname is a tail of it, relative to
// dst_dir_fd (a directory descriptor or AT_FDCWD), used for every system call.
// True when the destination now holds a copy of the source.  With written
// not null, the new file is handed over in it, still open (see written_file);
// otherwise it is closed.
[[nodiscard]] bool copy_operand(const char* src_name, const char* dst_name, int dst_dir_fd,
                                const char* dst_relname, const copy_options* options,
                                written_file* written = nullptr);

// One name of a copy.  parent and ancestors describe the enclosing directory
// of a recursive copy, made_dir_out and moved_out serve the recursive and move
// modes; none of those modes has behaviour here.
[[nodiscard]] bool copy_one_name(const char* src_name, const char* dst_name, int dst_dir_fd,
                                 const char* dst_relname, bool dest_absent,
                                 const struct stat* parent, const void* ancestors,
                                 const copy_options* options, bool is_operand, bool* made_dir_out,
                                 bool* into_self_out, bool* moved_out, written_file* written);

// Moves the backup backup_name (printable, as made for dst_name) back to the
// destination's name, with the "(unbackup)" line when announcing.  Prints
// "cannot un-backup %s" and returns false when it cannot.
[[nodiscard]] bool restore_backup(const char* backup_name, const char* dst_name, int dst_dir_fd,
                                  const char* dst_relname, const copy_options* options);

// Examines the source of a copy, following a symbolic link; a directory is
// refused.  Prints its own diagnostic.
[[nodiscard]] bool examine_copy_source(const char* src_name, const copy_options* options,
                                       struct stat* status);

// Writes "SRC -> DST" (with " (backup: B)" when backup_name is not null) and
// a newline to standard output.
void announce_copy(const char* src_name, const char* dst_name, const char* backup_name);
