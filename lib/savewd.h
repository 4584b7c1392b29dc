// SPDX-License-Identifier: MIT
// Saving and restoring the working directory around a walk that changes into
// directories one component at a time.  The directory is recorded lazily, by
// descriptor, just before the first change.  When it cannot be opened (no read
// permission, a stale network handle) the work is handed to a forked child
// while the parent, which never changes directory, waits for it.
#pragma once

#include <sys/types.h>

enum savewd_state : int {
  wd_initial = 0,     // nothing recorded, directory not changed
  wd_fd_saved = 1,    // recorded in val.wd_fd; the process is in it
  wd_fd_changed = 2,  // recorded in val.wd_fd; the process has moved since
  wd_forking = 3,     // could not be recorded; the work runs in children
  wd_error = 4,       // recording or restoring failed: val.error_number
  wd_final = 5,       // finished; nothing more is saved or restored
};

struct savewd {
  int state;
  union {
    int wd_fd;
    int error_number;
    pid_t child;  // -1 before a fork, 0 in the child, the child's id in the parent
  } val;
};

// Options of savewd_chdir.
enum savewd_chdir_option : int {
  chdir_no_follow = 1,       // a final symbolic link fails the change
  chdir_skip_if_opened = 2,  // a directory that opens is not entered
};

// Starts a record in wd_initial.  A caller that never needs to return sets
// state to wd_final instead.
inline void savewd_init(savewd* wd) { wd->state = wd_initial; }

// Makes dir the working directory, recording the current one first when
// needed.  When open_result is not null, open_result[0] receives the
// descriptor of the opened directory (which the caller then owns; -1 when the
// open failed, and in the parent of a fork, whose worker keeps it) and
// open_result[1] the errno of that open.  Returns 0 on
// success, -1 with errno on failure, and -2 in the parent right after it
// forked a child to do the work: the caller skips the work and later calls
// savewd_restore, which waits for the child.
[[nodiscard]] int savewd_chdir(savewd* wd, const char* dir, int options, int open_result[2]);

// Returns to the recorded directory: 0 on success (also when nothing was
// changed), -1 with errno when it cannot.  In the parent of a forked child it
// waits and returns the child's exit status; in the child it ends the process
// with exit status `status`.
[[nodiscard]] int savewd_restore(savewd* wd, int status);

// Releases what the record holds and puts it in wd_final.  No child may be
// outstanding.
void savewd_finish(savewd* wd);
