// SPDX-License-Identifier: MIT
// Security contexts of what install and the copy engine create: the one
// file-contexts labeling handle of the process, the process's file-creation
// context (set from the database or copied from a source), and relabeling of
// files that already exist.  Every operation here assumes SELinux is enabled;
// the command line decides whether they are reached at all.
#pragma once

#include <sys/types.h>

struct copy_options;
struct selabel_handle;

// The file-contexts labeling handle, opened on the first call and kept until
// exit.  A failure to open is reported once as a warning and never retried;
// the result is then null on every call.
[[nodiscard]] selabel_handle* get_labeling_handle();

// Resets the file-creation context to the system default; a failure ends
// the process with status 1.
void restore_default_creation_context();

// Sets the file-creation context for a new object called name of file type
// mode: the type the database assigns to the name on top of the context the
// kernel would compute for it.  0, or -1 with errno (ENODATA when the
// database has no entry for the name).
[[nodiscard]] int set_default_creation_context(selabel_handle* handle, const char* name,
                                               mode_t mode);

// Prepares the creation context before the copy engine creates destination:
// the source's own context when options->keep_context, else the database
// context when options->label_handle is set and the destination is new.
// Reports its own failures; false only when preserving the source's context
// is required (options->context_failure_fatal) and failed.
[[nodiscard]] bool set_copy_creation_context(const char* source, const char* destination,
                                             mode_t mode, bool destination_is_new,
                                             const copy_options* options);

// Gives the existing file name (the link itself for a symbolic link) the
// database type for its name, keeping the rest of its current context.
// With a null handle, name gets the creation context currently in force.
// 0, or -1 with errno.
[[nodiscard]] int relabel_file(selabel_handle* handle, const char* name);

// Normalises the result of a context query whose context went to *context:
// 0 (an empty context) becomes -1 with EOPNOTSUPP, and "unlabeled" counts as
// no context (*context released and nulled, -1 with ENODATA).  Any other
// result is returned unchanged.
[[nodiscard]] int filter_context_result(int result, char** context);

// True for the error numbers that only say a file or file system has no
// context (EOPNOTSUPP, ENODATA): nothing worth reporting.
[[nodiscard]] bool is_ignorable_context_error(int error_number);

// The context of name, following symbolic links, through
// filter_context_result.  Its length, or -1 with errno; release with freecon.
[[nodiscard]] int get_file_context(const char* name, char** context);
