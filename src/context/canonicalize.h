// SPDX-License-Identifier: MIT
// Absolute names for names that need not exist yet: existing symbolic links
// are resolved, "." and ".." are applied, and missing components are kept as
// they are, so a file's future name can be looked up in the file-contexts
// database before the file and its directories are made.
#pragma once

// A fresh absolute form of name (release with free), or null with errno:
// EINVAL for a null name, ENOENT for an empty one, else the error of
// getcwd or of the status of a directory during loop protection.
[[nodiscard]] char* canonicalize_name(const char* name);
