// SPDX-License-Identifier: MIT
// Definitions of install's process-wide settings, with their values before
// the command line is read.
#include "src/install/settings.h"

bool dirs_only = false;
bool create_leading = false;
bool strip_after_copy = false;
const char* strip_command = "strip";
bool compare_first = false;
uid_t new_owner = static_cast<uid_t>(-1);
gid_t new_group = static_cast<gid_t>(-1);
mode_t file_mode = 0755;
mode_t new_dir_mode = 0755;
mode_t new_dir_mode_bits = 07777;
bool selinux_on = false;
bool label_by_default = true;
