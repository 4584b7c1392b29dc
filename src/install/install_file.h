// SPDX-License-Identifier: MIT
// Installing files: the single-file and many-files modes of install, and the
// per-file pipeline they run (optional comparison, copy, strip, timestamps,
// owner and group, permission bits, default security context).  The
// comparison and the strip step have headers of their own.
#pragma once

#include <sys/types.h>

struct copy_options;
struct hash_table;

// The destination table of the many-files mode.  Like every table of the run
// it lives until the process ends; this process-wide reference keeps it
// reachable once the caller's record has gone out of scope at exit.
extern hash_table* file_modes_written_dests;

// Installs the operands and returns the exit status (0 or 1).
// With target_dir null this is single-file mode: operands[0] is installed
// under the name operands[1] (n_operands is 2).  Otherwise every operand is
// installed into target_dir under its last name component; target_fd is the
// directory's descriptor, AT_FDCWD when it is the current directory, or -1
// when it is missing and -D is to create it.  The many-files mode stores its
// destination table in options->written_dests.
[[nodiscard]] int run_file_modes(char* const* operands, int n_operands, const char* target_dir,
                                 int target_fd, copy_options* options);

// Installs source as dest_name (dest_base relative to dir_fd) and gives it its
// final attributes.  True when the copy and every attribute step succeeded.
[[nodiscard]] bool install_file(const char* source, const char* dest_name, int dir_fd,
                                const char* dest_base, const copy_options* options);

// Gives the file open in fd (of type mode), to be installed as dest_name,
// the default security context for that name.
void label_installed_file(int fd, mode_t mode, const char* dest_name);
