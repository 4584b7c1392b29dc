// SPDX-License-Identifier: MIT
// Giving an open file exactly the permission bits of a mode. Where the file
// system keeps POSIX ACLs the mode goes on as an access ACL, which also drops
// any extended entries the file inherited from its directory's default ACL;
// elsewhere fchmod applies it.
#pragma once

#include <sys/types.h>

// Applies mode (permission and special bits) to the file open on fd. Returns 0, or
// -1 with errno after reporting "setting permissions for NAME".
[[nodiscard]] int set_permissions_from_mode(const char* name, int fd, mode_t mode);

// The same without the report: 0, or -1 with errno.
[[nodiscard]] int apply_permissions(int fd, mode_t mode);
