// SPDX-License-Identifier: MIT
// Closing the standard streams at exit. The helpers keep a shared input
// descriptor's offset at what the program consumed, so a parent shell script
// reading the same input continues at the right place.
#include "lib/close_streams.h"

#include <errno.h>
#include <error.h>
#include <stdio_ext.h>
#include <unistd.h>

#include "lib/i18n.h"
#include "lib/program.h"

// glibc keeps pushed-back input in a separate backup area; its libio flag
// (0x100) is not exported by the public headers.
#ifndef _IO_IN_BACKUP
#define _IO_IN_BACKUP 0x100
#endif

static bool has_pushback(FILE* stream) { return (stream->_flags & _IO_IN_BACKUP) != 0; }

int sync_read_position(FILE* stream) {
  if (stream->_IO_read_end == stream->_IO_read_ptr &&
      stream->_IO_write_ptr == stream->_IO_write_base && stream->_IO_save_base == nullptr) {
    off_t pos = lseek(fileno(stream), 0, SEEK_CUR);
    if (pos == -1) return -1;
    stream->_flags &= ~_IO_EOF_SEEN;
    stream->_offset = pos;
    return 0;
  }
  return fseeko(stream, 0, SEEK_CUR);
}

int flush_keeping_position(FILE* stream) {
  if (stream != nullptr && __freading(stream) && has_pushback(stream))
    (void)sync_read_position(stream);
  return fflush(stream);
}

int close_stream_keeping_position(FILE* stream) {
  int fd = fileno(stream);
  // A stream that never had a buffer has nothing to flush or give back, so
  // whether its descriptor can seek does not matter.
  if (fd < 0 || stream->_IO_buf_base == nullptr ||
      (__freading(stream) && lseek(fd, 0, SEEK_CUR) == -1))
    return fclose(stream);
  if (flush_keeping_position(stream) == 0) return fclose(stream);
  int saved = errno;
  int result = fclose(stream);
  if (saved == 0) return result;
  errno = saved;
  return -1;
}

int close_stream_checked(FILE* stream) {
  bool pending = __fpending(stream) != 0;
  bool had_error = ferror(stream) != 0;
  // A stream that never had a buffer was never used: closing it could only
  // fail for a descriptor that was never open, which is no error, so the
  // exit that follows closes it.
  if (!had_error && stream->_IO_buf_base == nullptr) return 0;
  bool failed = close_stream_keeping_position(stream) != 0;
  if (had_error) {
    if (!failed) errno = 0;
    return -1;
  }
  if (failed) return (pending || errno != EBADF) ? -1 : 0;
  return 0;
}

void close_output_streams() {
  if (close_stream_checked(stdout) != 0) {
    // No system text is appended when errno is 0 (an earlier write error).
    error(0, errno, "%s", _("write error"));
    _exit(failure_status);
  }
  if (close_stream_checked(stderr) != 0) _exit(failure_status);
}

// Unread bytes in standard input's buffer, counting pushed-back input.
static bool has_unread_input(FILE* stream) {
  if (stream->_IO_write_ptr > stream->_IO_write_base) return false;
  // Each pointer pair spans one buffer, end never before start.
  auto unread = static_cast<size_t>(stream->_IO_read_end - stream->_IO_read_ptr);
  if (has_pushback(stream))
    unread += static_cast<size_t>(stream->_IO_save_end - stream->_IO_save_base);
  return unread != 0;
}

void close_input_and_output_streams() {
  bool input_failed = false;
  if (has_unread_input(stdin) && sync_read_position(stdin) == 0 &&
      flush_keeping_position(stdin) != 0) {
    input_failed = true;
    (void)close_stream_checked(stdin);
  }
  if (!input_failed && close_stream_checked(stdin) != 0) input_failed = true;
  if (!input_failed) {
    close_output_streams();
    return;
  }
  error(0, errno, "%s", _("error closing file"));
  close_output_streams();
  _exit(failure_status);
}
