// SPDX-License-Identifier: MIT
// Message formatting on top of the C library's formatter, with a fast path
// for the common "%s"-only formats and a stack buffer for short output.
#include "lib/format.h"

#include <errno.h>
#include <error.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "lib/alloc.h"
#include "lib/i18n.h"
#include "lib/program.h"

// The work takes up to two passes: the first fills the buffer or, with a null buffer and a room of
// 0, only measures; the second formats into a block of the measured size. Each pass reads its own
// copy of args, because vsnprintf uses up the list it is given.
char* format_engine(char* buffer, size_t* length, const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  size_t room = buffer ? *length : 0;
  int n = vsnprintf(buffer, room, format, copy);
  va_end(copy);
  if (n < 0) return nullptr;  // errno set by the C library
  // The comparison is strict because the NUL needs a byte too: with a room of 2000, a text of 1999
  // bytes stays in the buffer and one of 2000 goes to the heap.
  if (buffer && static_cast<size_t>(n) < room) {
    *length = static_cast<size_t>(n);
    return buffer;
  }
  char* text = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
  if (text == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  va_copy(copy, args);
  vsnprintf(text, static_cast<size_t>(n) + 1, format, copy);
  va_end(copy);
  *length = static_cast<size_t>(n);
  return text;
}

// True when the format is empty or only "%s" directives.
static bool only_string_directives(const char* format) {
  const char* p = format;
  while (p[0] == '%' && p[1] == 's') p += 2;
  return *p == '\0';
}

char* format_message(size_t* length, const char* format, va_list args) {
  if (only_string_directives(format)) {
    // Each directive is two characters long, so "%s%s" has length 4 and takes two arguments.
    size_t count = strlen(format) / 2;
    size_t total = 0;
    va_list scan;
    va_copy(scan, args);
    for (size_t i = 0; i < count; i++) {
      size_t n = strlen(va_arg(scan, const char*));
      // An overflowing sum sticks at SIZE_MAX, since adding any further nonzero length overflows
      // again, so the limit check below still catches it.
      if (__builtin_add_overflow(total, n, &total)) total = SIZE_MAX;
    }
    va_end(scan);
    if (total > INT_MAX) {
      errno = EOVERFLOW;
      return nullptr;
    }
    char* text = static_cast<char*>(checked_alloc(total + 1));
    char* out = text;
    // The measuring loop used up its copy, so the copying loop starts over from args.
    va_copy(scan, args);
    for (size_t i = 0; i < count; i++) {
      const char* s = va_arg(scan, const char*);
      size_t n = strlen(s);
      memcpy(out, s, n);
      out += n;
    }
    va_end(scan);
    *out = '\0';
    *length = total;
    return text;
  }
  char* text = format_engine(nullptr, length, format, args);
  if (text == nullptr) return nullptr;
  if (*length > INT_MAX) {
    free(text);
    errno = EOVERFLOW;
    return nullptr;
  }
  return text;
}

char* format_message_args(size_t* length, const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* text = format_message(length, format, args);
  va_end(args);
  return text;
}

void report_formatted_error_v(int errnum, const char* format, va_list args) {
  size_t length;
  char* text = format_message(&length, format, args);
  if (text == nullptr) {
    // Here errno tells why formatting failed; errnum belongs to the message that could not be
    // built.
    if (errno == ENOMEM) die_memory_exhausted();
    error(0, errno, "%s", _("unable to display error message"));
    abort();
  }
  // The finished text is passed as an argument, so a percent sign in it is not read as a
  // directive.
  error(0, errnum, "%s", text);
  free(text);
}

void report_formatted_error(int errnum, const char* format, ...) {
  va_list args;
  va_start(args, format);
  report_formatted_error_v(errnum, format, args);
  va_end(args);
}

int write_formatted_v(FILE* stream, const char* format, va_list args) {
  char buffer[2000];
  size_t length = sizeof buffer;
  char* text = format_engine(buffer, &length, format, args);
  if (text == nullptr) {
    // Nothing reached the stream, so the indicator is set by hand; close_stream_checked reads it
    // through ferror and reports the loss at exit.
    stream->_flags |= _IO_ERR_SEEN;
    return -1;
  }
  size_t written = fwrite_unlocked(text, 1, length, stream);
  // Only a text that outgrew the stack buffer is a heap block.
  if (text != buffer) free(text);
  if (written < length) return -1;
  if (length > INT_MAX) {
    errno = EOVERFLOW;
    stream->_flags |= _IO_ERR_SEEN;
    return -1;
  }
  return static_cast<int>(length);
}

int write_formatted(FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = write_formatted_v(stream, format, args);
  va_end(args);
  return n;
}

void print_with_program_prefix(FILE* stream, const char* format, ...) {
  use_locale();
  fputs_unlocked(command_name, stream);
  fwrite_unlocked(": ", 1, 2, stream);
  va_list args;
  va_start(args, format);
  // A failure stays in the stream's error indicator and is reported at exit.
  (void)write_formatted_v(stream, format, args);
  va_end(args);
  putc_unlocked('\n', stream);
}
