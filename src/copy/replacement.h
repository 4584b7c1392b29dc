// SPDX-License-Identifier: MIT
// A new file built away from its destination's name and put in place in one
// step.  The file is made in the destination's directory where no one else
// can reach it (unnamed where the file system allows, else under a hidden
// name, or in a private directory when an outside program must work on it),
// gets its data and every attribute through its descriptor, and only then
// takes the destination's name by one rename.  Until that rename the old
// destination stays exactly as it was; a failure or a signal before it
// leaves nothing of the new file behind.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

struct copy_options;

struct replacement {
  // Set by the caller before the copy.
  // An outside program will work on the file by name (the strip step): it
  // is made in a private directory of this run.
  bool in_private_dir;
  // The caller gives the file its final mode as an access ACL before it is
  // placed, which also drops what the file inherited from a default ACL;
  // until then it keeps the bits it was made with, and no one else can
  // reach it, so the copy's own fixed mode would only be set twice.
  bool mode_applied_later;

  // Filled by the copy engine.
  const char* src_name;
  struct stat src_status;   // filled only when a backup may be made
  const char* dst_name;     // as printed in messages
  int dir_fd;               // the destination's directory
  const char* dst_relname;  // the destination, relative to dir_fd
  const copy_options* options;
  bool dest_existed;  // a file was at the name when it was examined

  // The new file, open until it is placed; -1 when there is none.
  int fd;
  struct stat status;  // of fd
  // Where the new file has a name: temp_dir_fd is dir_fd or the private
  // directory's descriptor, temp_name the name there (null: unnamed).
  int temp_dir_fd;
  char* temp_name;
  // The private directory: its descriptor (-1: none) and its name in dir_fd.
  int work_dir_fd;
  char* work_dir_name;
};

// Clears the record; the caller then sets in_private_dir.
void init_replacement(replacement* r);

// Creates the new, empty file with permission bits mode for the destination
// described in r.  Prints its own diagnostic, the one the situation gives for
// a directory that cannot be written: "cannot remove %s" or "cannot backup
// %s" for an existing destination, else "cannot create regular file %s".
[[nodiscard]] bool begin_replacement(replacement* r, mode_t mode);

// Closes the new file before an outside program works on it by name; a
// failed close ("failed to close %s") means its last writes may be lost.
[[nodiscard]] bool close_replacement(replacement* r);

// After an outside program has worked on the new file in its private
// directory: opens what is now at its name (not following a link, without
// blocking) as r->fd.  It must be a regular file of this process's user;
// otherwise -1 with EPERM.  Returns 0, or -1 with errno; prints nothing.
[[nodiscard]] int reopen_replacement(replacement* r);

// Puts the finished file in place: closes it, then renames it onto the
// destination's name, exchanging it with the old file when a backup is
// wanted and then moving the old file to its backup name.  Announces the
// replacement with announce and report_copy_method, and records it in the
// written destinations.  Prints its own diagnostics; false leaves the
// destination as it was.
[[nodiscard]] bool place_replacement(replacement* r);

// Releases what is left: the descriptors, and a file or private directory
// of this run that was not placed.
void release_replacement(replacement* r);

// Always called, after success too; a placed unnamed file leaves nothing.
inline void end_replacement(replacement* r) {
  if (r->fd >= 0 || r->temp_name != nullptr || r->work_dir_fd >= 0) release_replacement(r);
}
