// SPDX-License-Identifier: MIT
// The copy engine's entry and its per-name decision procedure: examine the
// source and the destination, refuse what must not be done, and copy into a
// new file that then replaces the destination in one step.
#pragma once

#include "src/copy/regular_file.h"
#include "src/copy/replacement.h"

struct copy_options;

// The engine's entry for one command-line operand.  dst_name is the
// destination as printed in messages; dst_relname is a tail of it, relative to
// dst_dir_fd (a directory descriptor or AT_FDCWD), used for every system call.
// With out null, true when the destination now holds a copy of the source.
// With out not null (initialised by init_replacement), true when the copy is
// complete in a new file that is handed over unplaced in out: the caller
// finishes it, puts it in place with place_replacement and always ends with
// end_replacement.
[[nodiscard]] bool copy_operand(const char* src_name, const char* dst_name, int dst_dir_fd,
                                const char* dst_relname, const copy_options* options,
                                replacement* out = nullptr);

// One name of a copy.  parent and ancestors describe the enclosing directory
// of a recursive copy, made_dir_out and moved_out serve the recursive and move
// modes; none of those modes has behaviour here.
[[nodiscard]] bool copy_one_name(const char* src_name, const char* dst_name, int dst_dir_fd,
                                 const char* dst_relname, bool dest_absent,
                                 const struct stat* parent, const void* ancestors,
                                 const copy_options* options, bool is_operand, bool* made_dir_out,
                                 bool* into_self_out, bool* moved_out, replacement* out);

// Moves the backup backup_name (printable, as made for dst_name) back to the
// destination's name.  Prints "cannot un-backup %s" and returns false when
// it cannot.
[[nodiscard]] bool restore_backup(const char* backup_name, const char* dst_name, int dst_dir_fd,
                                  const char* dst_relname);

// Examines the source of a copy, following a symbolic link; a directory is
// refused.  Prints its own diagnostic.
[[nodiscard]] bool examine_copy_source(const char* src_name, const copy_options* options,
                                       struct stat* status);

// Writes "SRC -> DST" (with " (backup: B)" when backup_name is not null) and
// a newline to standard output.
void announce_copy(const char* src_name, const char* dst_name, const char* backup_name);
