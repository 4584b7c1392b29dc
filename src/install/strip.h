// SPDX-License-Identifier: MIT
// Running the strip program on an installed file.
#pragma once

// Runs strip_command on the installed file; true when it exited with 0.
[[nodiscard]] bool strip_installed_file(const char* dest_name);
