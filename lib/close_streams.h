// SPDX-License-Identifier: MIT
// At-exit handlers that close the standard streams and turn lost output
// into "write error" and failure_status.
#pragma once

#include <stdio.h>

void close_output_streams();
void close_input_and_output_streams();

// Stream helpers of the handlers: 0 on success, -1 (EOF) with errno set.
[[nodiscard]] int close_stream_checked(FILE* stream);
[[nodiscard]] int close_stream_keeping_position(FILE* stream);
[[nodiscard]] int flush_keeping_position(FILE* stream);
[[nodiscard]] int sync_read_position(FILE* stream);
