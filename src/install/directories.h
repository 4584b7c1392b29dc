// SPDX-License-Identifier: MIT
// Creating directories: every operand of directory mode (-d) with all its
// missing components, and the missing leading directories of a destination
// file (-D).  Names are walked component by component, entering each one, with
// the working directory saved and restored around the walk.
#pragma once

#include <cstddef>

struct copy_options;
struct savewd;

// Creates every operand in turn.  The exit status: the largest status met
// (0 or 1, or a worker child's status).  Operands are modified while they are
// walked and restored afterwards, so they must be writable.
[[nodiscard]] int run_directory_mode(char* const* operands, int n_operands,
                                     const copy_options* options);

// Makes every missing directory of name except its last component, entering
// each one.  The offset of the last component within name on success, -1 with
// errno on failure, -2 in the parent when wd forked a worker that does the
// work.
[[nodiscard]] std::ptrdiff_t create_missing_ancestors(char* name, savewd* wd,
                                                      const copy_options* options);

// Makes one ancestor called component in the current directory; prefix_name
// reads as the whole path up to it (for messages).  The mkdir result.
[[nodiscard]] int create_ancestor_directory(const char* prefix_name, const char* component,
                                            const copy_options* options);

// Creates one -d operand with its ancestors and gives the final directory the
// requested owner, group and mode.  0 on success, 1 on failure.
[[nodiscard]] int make_directory_chain(char* name, savewd* wd, const copy_options* options);

// Creates the missing leading directories of dest for -D.  With always_save
// false, both names absolute and no strip program to look up, the process
// stays where the walk ended; otherwise it returns to the starting working
// directory.  True on success; *dir_fd then receives a descriptor (O_PATH,
// close-on-exec) of the directory the walk ended in, or -1 when the walk ran
// in a worker or that directory could not be opened.
[[nodiscard]] bool prepare_destination_parents(const char* source, char* dest, bool always_save,
                                               const copy_options* options, int* dir_fd);
