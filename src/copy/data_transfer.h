// SPDX-License-Identifier: MIT
// Moving the bytes of one regular-file copy: in-kernel copy first, a
// read/write loop otherwise, holes kept by walking the source's extents or by
// spotting all-zero blocks, and the codes that tell the --debug line how the
// data travelled.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

struct copy_options;

// Values of the three fields of copy_method_report.
enum copy_result_code : int {
  result_unknown = 0,
  result_no = 1,
  result_yes = 2,
  detect_seek = 3,
  detect_seek_and_zeros = 4,
  result_avoided = 5,
  result_unsupported = 6,
};

// How the source's holes are found.
enum scan_strategy : int {
  scan_none,
  scan_zero_blocks,
  scan_seek_holes,
};

struct copy_method_record {
  int offload_result;
  int reflink_result;
  int sparse_result;
};

// What the most recent file copy did; reset at the start of each file copy.
extern copy_method_record copy_method_report;

// The untranslated words of the --debug line for a code.
[[nodiscard]] const char* offload_result_word(int code);  // also used for reflink_result
[[nodiscard]] const char* sparse_result_word(int code);

// A limit of all ones: copy to the end of input.
constexpr uint64_t no_copy_limit = UINT64_MAX;

// Transfer size suited to a file: a multiple of its block size above
// 128 KiB, a power of two for regular files.
[[nodiscard]] int64_t io_block_size(const struct stat* status);
// Granularity of zero-block detection: the block size, or 512.
[[nodiscard]] int64_t zero_block_size(const struct stat* status);

// Copies the data of the source open on src_fd to the new destination open
// on dst_fd. Reports its own failures. The data buffer is the engine's own,
// kept from one file copy to the next.
[[nodiscard]] bool copy_file_data(int src_fd, int dst_fd, const struct stat* src_open_status,
                                  const struct stat* dst_status, const copy_options* options,
                                  const char* src_name, const char* dst_name);

// The extent-by-extent copy from first_data on; first_data < 0 means the
// source has no data at all. Each extent is read and written at its own
// offset; the descriptors' offsets are left wherever that leaves them.
[[nodiscard]] bool copy_extents(int src_fd, int dst_fd, int64_t buffer_size, int gap_mode,
                                off_t first_data, off_t source_size, bool offload_ok,
                                const char* src_name, const char* dst_name);

// Explicit offsets of a copy in the source and the destination, advanced by
// what is copied.
struct copy_positions {
  off_t source;
  off_t destination;
};

// Copies from *at (null: the descriptors' current offsets) until end of
// input or until limit bytes (no_copy_limit: none). zero_size > 0 turns runs
// of zero blocks of that size into holes. *total_out gets the bytes read or
// offloaded, *ended_in_hole_out whether the last run became a hole.
[[nodiscard]] bool copy_stream(int src_fd, int dst_fd, copy_positions* at, int64_t buffer_size,
                               int64_t zero_size, bool punch, bool offload_ok, const char* src_name,
                               const char* dst_name, uint64_t limit, int64_t* total_out,
                               bool* ended_in_hole_out);

// Moves fd's offset forward by length so the next write leaves a hole.
[[nodiscard]] bool make_hole(int fd, const char* name, bool punch, off_t length);

// Writes all count bytes; returns fewer only on error (errno set; ENOSPC
// when a write made no progress).
[[nodiscard]] size_t write_fully(int fd, const void* data, size_t count);
