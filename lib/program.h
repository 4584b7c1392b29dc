// SPDX-License-Identifier: MIT
// Program identity and the start-up sequence shared by both programs.
#pragma once

// The name the program was started as (a pointer into argv[0]); it prefixes
// the verbose lines of print_with_program_prefix.
extern const char* command_name;

// Exit status of fatal internal failures (memory exhaustion, lost output).
extern int failure_status;

// Derives command_name, program_invocation_name and, for the libtool
// ".libs/lt-" wrapper case, program_invocation_short_name from argv[0].
// A null argv0 aborts.
void init_program_name(const char* argv0);

// Steps common to both programs' main: program name, the locale and the
// catalogue armed for their first need (use_locale), the failure status,
// the at-exit stream check and the allocation-failure route for operator
// new.
void start_program(const char* argv0, int fatal_status, void (*exit_handler)());
