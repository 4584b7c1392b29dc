// SPDX-License-Identifier: MIT
// Pieces of install's command line that main puts together: the usage and
// help text, reading numeric owner and group ids, resolving owner, group,
// backup kind and backup suffix, and opening a target-directory operand.
#pragma once

#include <stdint.h>

struct copy_options;

// With status 0 the full help on standard output, otherwise the usage-error
// hint on standard error; then the process ends with status.
[[noreturn]] void show_usage(int status);

// Reads text as an unsigned number in automatic base (leading white space
// allowed, nothing after the number).  False when it is not such a number.
[[nodiscard]] bool parse_unsigned_id(const char* text, uintmax_t* out);

// Sets new_owner and new_group from the -o and -g texts (null: unchanged).
// An unknown name that is not a valid id ends the run.
void resolve_owner_and_group(const char* owner_spec, const char* group_spec);

// The backup kind selected by the --backup argument (null or empty: the
// VERSION_CONTROL variable).  A bad keyword ends the run.
[[nodiscard]] int backup_kind_from(const char* backup_control);

// The suffix of simple backups: suffix_spec, else SIMPLE_BACKUP_SUFFIX; "~"
// when that is missing, empty or not a single name component.
[[nodiscard]] const char* backup_suffix_from(const char* suffix_spec);

// AT_FDCWD for a name made only of "." components (never opened), else a
// path descriptor of the directory, or -1 with errno.
[[nodiscard]] int open_directory_operand(const char* name);
