// SPDX-License-Identifier: MIT
// Running the strip program on a new file in its private directory.
#pragma once

// Runs strip_command on file_name inside the directory work_dir_fd, as
// "./FILE_NAME"; true when it exited with 0.
[[nodiscard]] bool strip_installed_file(int work_dir_fd, const char* file_name);
