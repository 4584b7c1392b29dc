// SPDX-License-Identifier: MIT
// install's process-wide settings: written while the command line is read
// and checked, only read afterwards by the file modes and directory creation.
#pragma once

#include <sys/types.h>

// Operands are directories to create (-d).
extern bool dirs_only;
// Missing leading directories of a destination are created first (-D).
extern bool create_leading;
// Every installed file is stripped (-s).
extern bool strip_after_copy;
// The program the strip step runs, looked up through PATH.
extern const char* strip_command;
// Files whose installed copy already matches are left alone (-C).
extern bool compare_first;
// Owner and group to give; all bits set means "leave unchanged".
extern uid_t new_owner;
extern gid_t new_group;
// Permission bits of every installed file.
extern mode_t file_mode;
// Permission bits of directories made in directory mode, and which of its
// bits the mode argument decided.
extern mode_t new_dir_mode;
extern mode_t new_dir_mode_bits;
// SELinux is active on this system.
extern bool selinux_on;
// After installing a file, give it the default security context for its name.
extern bool label_by_default;
