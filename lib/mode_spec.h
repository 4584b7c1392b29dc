// SPDX-License-Identifier: MIT
// Permission modes written in chmod notation (an octal number or a
// comma-separated list of symbolic clauses), compiled once into a list of
// edit items and evaluated from an all-zero mode with file or directory
// rules.  No creation mask is applied: the result depends on the text alone.
#pragma once

#include <sys/types.h>

#include <cstdint>

enum perm_edit_kind : std::uint8_t {
  edit_end = 0,  // terminates the list
  edit_plain = 1,
  edit_exec_if_any = 2,  // the clause used X
  edit_copy_class = 3,   // the clause copies the bits of the u, g or o class
};

struct perm_edit {
  char operator_char;        // '+', '-' or '='
  std::uint8_t kind;         // a perm_edit_kind
  std::uint32_t who_bits;    // bits the who letters select; 0 without who letters
  std::uint32_t perm_bits;   // bits named; for edit_copy_class the class to copy
  std::uint32_t named_bits;  // bits mentioned explicitly
};

// The edit list for text, ending with an edit_end item, to be released with
// free(); null when the text is not a valid mode.
[[nodiscard]] perm_edit* compile_mode_spec(const char* text);

// The mode the list gives, starting from 0.  With for_directory, set-user-id
// and set-group-id stay unchanged unless a clause names them.  named_out,
// when not null, receives the bits the list decided.
[[nodiscard]] mode_t compute_mode(const perm_edit* list, bool for_directory, mode_t* named_out);
