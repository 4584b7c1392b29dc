// Making one new regular file with the contents of an examined source: the
// source is checked against the caller's examination, the destination is
// created exclusively, cloned or filled, stamped and given its mode.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

struct copy_options;

// Copies src_name to the new file dst_relname under dst_dir_fd (dst_name is
// the name shown in messages). src_status is the caller's status of the
// source; the new file is created with dst_mode & ~omitted_permissions.
// Prints its own diagnostics and, with report_copy_method, the --debug line.
[[nodiscard]] bool copy_regular_file(const char* src_name, const char* dst_name, int dst_dir_fd,
                                     const char* dst_relname, const copy_options* options,
                                     mode_t dst_mode, mode_t omitted_permissions,
                                     bool* dest_is_new, const struct stat* src_status);
