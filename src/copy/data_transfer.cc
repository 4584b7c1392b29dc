// SPDX-License-Identifier: MIT
// The data copy of one regular file. The source's holes are found by asking
// the file system for its data extents, or, where it cannot say, by looking
// for all-zero blocks; the destination gets holes in the same places. Data
// goes through the in-kernel copy where possible and through one page-aligned
// buffer per file copy otherwise.
#include "src/copy/data_transfer.h"
#include "src/copy/offload.h"

#include <errno.h>
#include <error.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "lib/alloc.h"
#include "lib/i18n.h"
#include "lib/quote.h"
#include "src/copy/copy_options.h"

copy_method_record copy_method_report;

const char* offload_result_word(int code) {
  switch (code) {
    case result_no: return "no";
    case result_yes: return "yes";
    case result_avoided: return "avoided";
    case result_unsupported: return "unsupported";
    default: return "unknown";
  }
}

const char* sparse_result_word(int code) {
  switch (code) {
    case result_no: return "no";
    case result_yes: return "zeros";
    case detect_seek: return "SEEK_HOLE";
    case detect_seek_and_zeros: return "SEEK_HOLE + zeros";
    default: return "unknown";
  }
}

namespace {

// Offload is asked for at most this much per call (2^63 - 2^30), which
// stays clear of the kernel's own signed limits.
constexpr uint64_t max_offload_request = 9223372035781033984ULL;
// Linux transfers at most this much per write; some file systems say EINVAL
// instead of writing less.
constexpr size_t max_write_chunk = 2146435072;

bool is_power_of_two(uint64_t n) { return n != 0 && (n & (n - 1)) == 0; }

int64_t gcd(int64_t a, int64_t b) {
  while (b != 0) {
    int64_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

bool fits_signed(uint64_t n) { return n <= static_cast<uint64_t>(INT64_MAX); }

// True when every byte of the len > 0 bytes at p is 0. The leading bytes are
// checked one by one until the rest is a multiple of 16 long; the rest is then
// compared with itself shifted by those bytes, which memcmp does fast.
bool is_all_zero(const char* p, size_t len) {
  size_t k = 0;
  do {
    if (p[k] != 0) return false;
    ++k;
  } while (k < len && (len - k) % 16 != 0);
  return memcmp(p, p + k, len - k) == 0;
}

void report_lseek_failure(const char* name) {
  error(0, errno, _("cannot lseek %s"), quote_name_always(name));
}

// The largest transfer, whatever block sizes the files report.
constexpr int64_t max_transfer_size = 1024 * 1024;

// The data buffer, kept from one file copy to the next and replaced only by
// a larger one, so that a file copy makes no allocation of its own.
char* kept_buffer;
size_t kept_buffer_size;

char* data_buffer(int64_t buffer_size) {
  size_t page = static_cast<size_t>(getpagesize());
  size_t size = (static_cast<size_t>(buffer_size) + page - 1) / page * page;
  if (size > kept_buffer_size) {
    free(kept_buffer);
    kept_buffer = static_cast<char*>(aligned_alloc(page, size));
    if (kept_buffer == nullptr) die_memory_exhausted();
    kept_buffer_size = size;
  }
  return kept_buffer;
}

// write_fully at *position when it is given (advanced by what was written),
// else at the descriptor's own offset.
size_t write_all(int fd, const char* data, size_t count, off_t* position) {
  size_t done = 0;
  size_t max_chunk = count;
  while (done < count) {
    size_t chunk = std::min(count - done, max_chunk);
    ssize_t n = position ? pwrite(fd, data + done, chunk, *position + static_cast<off_t>(done))
                         : write(fd, data + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EINVAL && chunk > max_write_chunk) {
        max_chunk = max_write_chunk;
        continue;
      }
      break;
    }
    if (n == 0) {
      errno = ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (position) *position += static_cast<off_t>(done);
  return done;
}

// The offload loop of copy_stream. Returns false after a reported error;
// otherwise *done tells whether the copy is complete or must go on with
// read/write (only possible when nothing was copied yet).
bool offload_stream(int src_fd, int dst_fd, copy_positions* at, const char* src_name,
                    const char* dst_name, uint64_t* limit, int64_t* total, bool* done) {
  *done = true;
  if (*limit == 0) return true;
  for (;;) {
    ssize_t n =
        offload_copy_range(src_fd, at ? &at->source : nullptr, dst_fd,
                           at ? &at->destination : nullptr, std::min(*limit, max_offload_request));
    if (n > 0) {
      copy_method_report.offload_result = result_yes;
      *total += n;
      *limit -= static_cast<uint64_t>(n);
      if (*limit == 0) return true;
      continue;
    }
    if (n == 0) {
      if (*total > 0) {
        copy_method_report.offload_result = result_yes;
        return true;
      }
      // Some file systems report end of input without copying (procfs,
      // sysfs); reading tells for sure.
      *done = false;
      return true;
    }
    copy_method_report.offload_result = result_unsupported;
    int errnum = errno;
    if (*total == 0) {
      switch (errnum) {
        case EPERM:
        case ENOENT:
        case EBADF:
        case EACCES:
        case EXDEV:
        case EINVAL:
        case ENOTTY:
        case ETXTBSY:
        case ENOSYS:
        case EOPNOTSUPP: *done = false; return true;
      }
    }
    if (errnum == EINTR) {
      copy_method_report.offload_result = result_yes;
      continue;
    }
    error(0, errnum, _("error copying %s to %s"), quote_n_style(0, quote_shell_escape, src_name),
          quote_n_style(1, quote_shell_escape, dst_name));
    return false;
  }
}

// The run of chunks not yet written or turned into a hole.
struct pending_run {
  size_t length;
  bool zeros;
  const char* start;
};

bool flush_run(int dst_fd, copy_positions* at, const char* dst_name, bool punch, pending_run* run) {
  size_t length = run->length;
  run->length = 0;
  if (length == 0) return true;
  if (run->zeros) {
    // At an explicit position the next write simply lands further on.
    if (!at) return make_hole(dst_fd, dst_name, punch, static_cast<off_t>(length));
    at->destination += static_cast<off_t>(length);
    return true;
  }
  if (write_all(dst_fd, run->start, length, at ? &at->destination : nullptr) != length) {
    error(0, errno, _("error writing %s"), quote_name_always(dst_name));
    return false;
  }
  return true;
}

// The read/write loop of copy_stream.
bool read_write_stream(int src_fd, int dst_fd, copy_positions* at, char* buffer,
                       int64_t buffer_size, int64_t zero_size, bool punch, const char* src_name,
                       const char* dst_name, uint64_t limit, int64_t* total, bool* ended_in_hole) {
  bool detect_zeros = zero_size > 0;
  size_t granularity = static_cast<size_t>(detect_zeros ? zero_size : buffer_size);
  pending_run run = {0, false, buffer};
  for (;;) {
    size_t wanted = static_cast<size_t>(std::min(static_cast<uint64_t>(buffer_size), limit));
    ssize_t n = at ? pread(src_fd, buffer, wanted, at->source) : read(src_fd, buffer, wanted);
    if (n < 0) {
      if (errno == EINTR) continue;
      error(0, errno, _("error reading %s"), quote_name_always(src_name));
      return false;
    }
    if (n == 0) break;
    if (at) at->source += n;
    *total += n;
    limit -= static_cast<uint64_t>(n);

    const char* chunk = buffer;
    size_t left = static_cast<size_t>(n);
    while (left > 0) {
      size_t length = std::min(granularity, left);
      bool zeros = detect_zeros && is_all_zero(chunk, length);
      if (run.length > 0 && zeros != run.zeros) {
        if (!flush_run(dst_fd, at, dst_name, punch, &run)) return false;
      }
      if (run.length == 0) {
        run.zeros = zeros;
        run.start = chunk;
      }
      if (!fits_signed(static_cast<uint64_t>(run.length) + length)) {
        error(0, 0, _("overflow reading %s"), quote_name_always(src_name));
        return false;
      }
      run.length += length;
      left -= length;
      chunk += length;
      // The buffer is about to be reused: data in it must be written now,
      // while a run of zeros can carry on into the next read.
      if (left == 0 && !zeros && !flush_run(dst_fd, at, dst_name, punch, &run)) return false;
    }
    *ended_in_hole = run.length > 0 && run.zeros;
    if (limit == 0) break;
  }
  return flush_run(dst_fd, at, dst_name, punch, &run);
}

// Ends the destination at size, which a trailing hole does not do by itself.
bool set_final_size(int dst_fd, const char* dst_name, off_t size) {
  if (ftruncate(dst_fd, size) != 0) {
    error(0, errno, _("failed to extend %s"), quote_name_always(dst_name));
    return false;
  }
  return true;
}

}  // namespace

int64_t io_block_size(const struct stat* status) {
  int64_t b = status->st_blksize > 0 ? status->st_blksize : 512;
  // The smallest multiple of b above 128 KiB - 1.
  int64_t n = b > 131071 ? b : (131071 / b) * b + b;
  if (S_ISREG(status->st_mode) && !is_power_of_two(static_cast<uint64_t>(n))) {
    uint64_t p = 1;
    while (p < static_cast<uint64_t>(n) && p <= static_cast<uint64_t>(INT64_MAX) / 2) p <<= 1;
    if (p >= static_cast<uint64_t>(n)) n = static_cast<int64_t>(p);
  }
  return n;
}

int64_t zero_block_size(const struct stat* status) {
  return status->st_blksize > 0 ? status->st_blksize : 512;
}

bool make_hole(int fd, const char* name, bool punch, off_t length) {
  off_t end = lseek(fd, length, SEEK_CUR);
  if (end < 0) {
    report_lseek_failure(name);
    return false;
  }
  // Punching frees blocks an existing destination had under the skipped
  // range; the engine's destinations are always new, so there are none.
  (void)punch;
  return true;
}

size_t write_fully(int fd, const void* data, size_t count) {
  return write_all(fd, static_cast<const char*>(data), count, nullptr);
}

bool copy_stream(int src_fd, int dst_fd, copy_positions* at, int64_t buffer_size, int64_t zero_size,
                 bool punch, bool offload_ok, const char* src_name, const char* dst_name,
                 uint64_t limit, int64_t* total_out, bool* ended_in_hole_out) {
  *total_out = 0;
  *ended_in_hole_out = false;
  int& sparse = copy_method_report.sparse_result;
  if (sparse == result_unknown)
    sparse = zero_size > 0 ? result_yes : result_no;
  else if (sparse == detect_seek && zero_size > 0)
    sparse = detect_seek_and_zeros;

  // Zero detection must see the bytes, so offload is only for plain copies.
  if (zero_size == 0 && offload_ok) {
    bool done = false;
    if (!offload_stream(src_fd, dst_fd, at, src_name, dst_name, &limit, total_out, &done))
      return false;
    if (done) return true;
  } else {
    copy_method_report.offload_result = result_avoided;
  }
  return read_write_stream(src_fd, dst_fd, at, data_buffer(buffer_size), buffer_size, zero_size,
                           punch, src_name, dst_name, limit, total_out, ended_in_hole_out);
}

namespace {

// The data is all copied: the destination gets the source's size when its
// end is short of it or is a hole.
bool finish_extents(int dst_fd, const char* dst_name, off_t written, off_t source_size,
                    bool made_hole) {
  if (written < source_size || made_hole) return set_final_size(dst_fd, dst_name, source_size);
  return true;
}

enum class extent_end { found, source_ended, failed };

// Where the data extent starting at extent_start ends (*hole_start).  A
// source that shrank below the extent since it was examined has ended; its
// new size goes to *source_size either way.
extent_end find_extent_end(int src_fd, off_t extent_start, off_t* source_size, off_t* hole_start,
                           const char* src_name) {
  *hole_start = lseek(src_fd, extent_start, SEEK_HOLE);
  if (*hole_start >= 0) {
    *source_size = std::max(*source_size, *hole_start);
    return extent_end::found;
  }
  if (errno != ENXIO) {
    report_lseek_failure(src_name);
    return extent_end::failed;
  }
  if (extent_start < *source_size) {
    *hole_start = *source_size;
    return extent_end::found;
  }
  off_t end = lseek(src_fd, 0, SEEK_END);
  if (end < 0) {
    report_lseek_failure(src_name);
    return extent_end::failed;
  }
  *source_size = end;
  if (extent_start >= end) return extent_end::source_ended;
  *hole_start = end;
  return extent_end::found;
}

}  // namespace

bool copy_extents(int src_fd, int dst_fd, int64_t buffer_size, int gap_mode, off_t first_data,
                  off_t source_size, bool offload_ok, const char* src_name, const char* dst_name) {
  // Every destination here is a new regular file, so gap_mode is always
  // SPARSE_AUTO: a source hole becomes a destination hole by moving the offset.
  (void)gap_mode;
  copy_method_report.sparse_result = detect_seek;
  if (first_data < 0) return set_final_size(dst_fd, dst_name, source_size);

  off_t previous_start = 0;
  off_t previous_length = 0;
  off_t written = 0;
  off_t extent_start = first_data;
  bool made_hole = false;
  for (;;) {
    off_t hole_start;
    switch (find_extent_end(src_fd, extent_start, &source_size, &hole_start, src_name)) {
      case extent_end::failed: return false;
      case extent_end::source_ended:
        return finish_extents(dst_fd, dst_name, written, source_size, made_hole);
      case extent_end::found: break;
    }
    // Both files are read and written at the extent's own offset, so a gap
    // before it stays a hole in the destination without moving anything.
    off_t gap = extent_start - previous_start - previous_length;
    made_hole = gap != 0;
    copy_positions at = {extent_start, extent_start};

    off_t extent_length = hole_start - extent_start;
    int64_t n = 0;
    bool ended_in_hole = false;
    if (!copy_stream(src_fd, dst_fd, &at, buffer_size, 0, true, offload_ok, src_name, dst_name,
                     static_cast<uint64_t>(extent_length), &n, &ended_in_hole))
      return false;
    written = extent_start + n;
    if (n > 0) made_hole = ended_in_hole;
    if (n < extent_length) {
      // The source shrank while this extent was copied: it ends here.
      if (made_hole) return set_final_size(dst_fd, dst_name, written);
      return true;
    }

    off_t next = lseek(src_fd, written, SEEK_DATA);
    if (next < 0 && errno != ENXIO) {
      report_lseek_failure(src_name);
      return false;
    }
    if (next < 0) return finish_extents(dst_fd, dst_name, written, source_size, made_hole);
    previous_start = extent_start;
    previous_length = extent_length;
    extent_start = next;
  }
}

namespace {

// How the source's holes can be found: a regular file with fewer blocks than
// its size needs may have some.  *first_data receives the first data offset
// when extents can be asked for.  False when the probe itself failed.
bool probe_holes(int src_fd, const struct stat* src_status, const char* src_name,
                 scan_strategy* scan, off_t* first_data) {
  *scan = scan_none;
  *first_data = -1;
  if (!S_ISREG(src_status->st_mode) || src_status->st_blocks >= src_status->st_size / 512)
    return true;
  *first_data = lseek(src_fd, 0, SEEK_DATA);
  if (*first_data >= 0 || errno == ENXIO) {
    *scan = scan_seek_holes;
  } else if (errno == EOPNOTSUPP || errno == EINVAL) {
    *scan = scan_zero_blocks;
  } else {
    report_lseek_failure(src_name);
    return false;
  }
  return true;
}

// The transfer size of a plain copy: suited to both files (the least common
// multiple of their block sizes) and no more than a small source needs.
int64_t plain_transfer_size(const struct stat* src_status, int64_t buffer_size) {
  int64_t s = io_block_size(src_status);
  int64_t l = s;
  uint64_t lcm = 0;
  if (!__builtin_mul_overflow(static_cast<uint64_t>(s / gcd(s, buffer_size)),
                              static_cast<uint64_t>(buffer_size), &lcm) &&
      fits_signed(lcm))
    l = static_cast<int64_t>(lcm);
  if (S_ISREG(src_status->st_mode) && src_status->st_size < buffer_size)
    buffer_size = src_status->st_size + 1;
  uint64_t rounded = 0;
  auto block = static_cast<uint64_t>(l);
  uint64_t blocks = (static_cast<uint64_t>(buffer_size) + block - 1) / block;
  if (__builtin_mul_overflow(blocks, block, &rounded) || rounded == 0 || !fits_signed(rounded))
    return l;
  return static_cast<int64_t>(rounded);
}

}  // namespace

bool copy_file_data(int src_fd, int dst_fd, const struct stat* src_open_status,
                    const struct stat* dst_status, const copy_options* options,
                    const char* src_name, const char* dst_name) {
  int64_t buffer_size = io_block_size(dst_status);
  int64_t zero_size = zero_block_size(dst_status);

  scan_strategy scan;
  off_t first_data;
  if (!probe_holes(src_fd, src_open_status, src_name, &scan, &first_data)) return false;

  bool make_holes = false;
  if (options->sparse_mode == SPARSE_ALWAYS)
    make_holes = S_ISREG(dst_status->st_mode);
  else if (options->sparse_mode == SPARSE_AUTO)
    make_holes = S_ISREG(dst_status->st_mode) && scan != scan_none;

  // Read-ahead advice helps only a source that takes more than one transfer.
  if (!S_ISREG(src_open_status->st_mode) || src_open_status->st_size > buffer_size)
    (void)posix_fadvise(src_fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  if (!make_holes) {
    buffer_size = plain_transfer_size(src_open_status, buffer_size);
    zero_size = 0;
  }
  // A network or FUSE file system may report any block size at all; a
  // larger transfer gains nothing, and the bound is a whole number of pages.
  if (buffer_size > max_transfer_size) buffer_size = max_transfer_size;

  bool offload_ok = options->reflink_mode != REFLINK_NEVER;
  if (scan == scan_seek_holes)
    return copy_extents(src_fd, dst_fd, buffer_size,
                        make_holes ? options->sparse_mode : SPARSE_NEVER, first_data,
                        src_open_status->st_size, offload_ok, src_name, dst_name);

  int64_t total = 0;
  bool ended_in_hole = false;
  if (!copy_stream(src_fd, dst_fd, nullptr, buffer_size, zero_size,
                   options->sparse_mode == SPARSE_ALWAYS, offload_ok, src_name, dst_name,
                   no_copy_limit, &total, &ended_in_hole))
    return false;
  if (ended_in_hole) return set_final_size(dst_fd, dst_name, total);
  return true;
}
