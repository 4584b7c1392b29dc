// Shared fixtures of the regular-file copy tests: the copy engine's options
// as install sets them, sparse source files, the file system's own view of a
// copy (allocated blocks, shared extents, ACL entries), and calls of the
// engine with their diagnostics captured.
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

struct stat status_of(const std::string& path);

// True when filefrag -v lists an extent of path as shared.
bool extents_shared(const std::string& path);

// The ACL entries of path as getfacl prints them, without the header.
std::string acl_entries(const std::string& path);

// Makes diagnostics begin "install: " as in the real program.
void use_install_program_name();

// Runs the test test_name of this same program in a child, with the
// library preloaded (DOUBLES_DIR "/transfer_faults.so") and the given
// environment variables added. The child test is meant to be a DISABLED_
// one that does its work only when its variables are set.
struct run_result;
run_result run_self_preloaded(const std::string& test_name, const std::string& library,
                              const std::vector<std::pair<std::string, std::string>>& env);

// What one call of the engine printed.
struct captured_output {
  std::string out;
  std::string err;
};
void start_capture();
captured_output finish_capture();
