// SPDX-License-Identifier: MIT
// Shared fixtures of the unit tests of the copy engine: its options as
// install sets them, sparse source files, the file system's own view of a
// copy (shared extents, ACL entries), and the program name its diagnostics
// begin with.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "src/copy/copy_options.h"

// install's fixed settings of the engine (fixed_mode 0600, SPARSE_AUTO,
// REFLINK_AUTO, no debug line).
copy_options install_copy_options();

// A byte range of a file's data.
struct data_range {
  off_t offset;
  size_t length;
  char fill;
};

// Creates path with the given size, the ranges written with their fill byte
// and everything else left as holes.
void make_sparse_file(const std::string& path, off_t size, const std::vector<data_range>& ranges);

// True when filefrag -v lists an extent of path as shared.
bool extents_shared(const std::string& path);

// The ACL entries of path as getfacl prints them, without the header.
std::string acl_entries(const std::string& path);

// Makes diagnostics begin "install: " as in the real program.
void use_install_program_name();
