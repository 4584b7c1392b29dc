// SPDX-License-Identifier: MIT
// The text of "--version", the standard ending of "--help" and the one-line
// hint printed after a usage error.
#pragma once

#include <stdio.h>

// Writes the version text of command (its fixed name, not argv[0]) to stream:
// the name, package and version line, the rights notice and licence
// paragraph, and a "Written by" line for the null-terminated author list.
// At most ten authors are examined; with ten or more the line names nine
// and "others".
void print_version_text(FILE* stream, const char* command, const char* package, const char* version,
                        ...) __attribute__((sentinel));

// Writes the version text with the authors taken from a null-terminated array.
void print_version_text_list(FILE* stream, const char* command, const char* package,
                             const char* version, const char* const* authors);

// "Try 'NAME --help' for more information." on standard error, with the
// name the program was started as.
void print_try_help();

// The last lines of the "--help" text on standard output: home page, the
// translation-bugs address (not for English message locales), the manual
// and its info node for command.
void print_help_trailer(const char* command);
