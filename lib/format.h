// SPDX-License-Identifier: MIT
// Building messages from printf-style formats, and writing them.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

// vasnprintf semantics: the text goes into buffer when it fits in *length
// bytes (with its NUL); otherwise a fresh malloc'd block is returned.
// *length receives the text length. Null with errno on failure.
[[nodiscard]] char* format_engine(char* buffer, size_t* length, const char* format, va_list args);

// A fresh NUL-terminated text and its length, or null with errno set.
// Formats made only of "%s" directives are joined without the formatter.
[[nodiscard]] char* format_message(size_t* length, const char* format, va_list args);
[[nodiscard]] char* format_message_args(size_t* length, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// A diagnostic built from the format, with the system text for errnum
// (none when 0). Does not exit.
void report_formatted_error(int errnum, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void report_formatted_error_v(int errnum, const char* format, va_list args);

// printf-style output; the number of bytes written, or -1.
[[nodiscard]] int write_formatted(FILE* stream, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
[[nodiscard]] int write_formatted_v(FILE* stream, const char* format, va_list args);

// command_name, ": ", the message and a newline.
void print_with_program_prefix(FILE* stream, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
