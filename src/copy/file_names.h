// SPDX-License-Identifier: MIT
// Names as text: the last component of a name, its directory part, and two
// names joined with one slash.  Nothing here looks at the file system.
#pragma once

#include <stddef.h>

// A newly allocated name made of directory and file with exactly one slash
// between them, or null when memory is exhausted.  When file_part is not
// null it receives the position in the result where the file part begins.
[[nodiscard]] char* join_names(const char* directory, const char* file, char** file_part);

// A fresh copy of the directory part of name ("." when there is none).
[[nodiscard]] char* dir_name(const char* name);

// The last component of name: after the leading slashes, from the last
// character that is not a slash and follows a slash.
[[nodiscard]] const char* last_component(const char* name);

// Length of a component without its trailing slashes, never below 1 unless
// the component is empty.
[[nodiscard]] size_t component_length(const char* component);
