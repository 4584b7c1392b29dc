// SPDX-License-Identifier: MIT
// Backups of replaced destinations.  A simple backup is the name followed by
// the suffix; a numbered backup is NAME.~N~ with N one more than the highest
// number in the directory.  Numbered backups are renamed with
// RENAME_NOREPLACE, so two processes backing up one file at once never
// overwrite each other's backup: the loser scans again and takes the next
// number.  Names longer than the file system allows are cut, and a cut name
// never replaces an existing file.

#include "src/copy/backup.h"

#include <dirent.h>
#include <errno.h>
#include <error.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "lib/alloc.h"
#include "lib/fd_helpers.h"
#include "lib/i18n.h"
#include "lib/quote.h"
#include "src/copy/file_names.h"
#include "src/copy/same_file.h"

namespace {

// Names no longer than this pass on every file system.
constexpr long portable_name_max = 14;

// Rescans after a number was taken meanwhile.  A process that keeps making
// new numbered names would otherwise keep the backup going for ever.
constexpr int max_backup_rescans = 20;

const char* simple_suffix() { return backup_suffix != nullptr ? backup_suffix : "~"; }

// The working state of one backup_rename.
struct backup_namer {
  char* buffer;
  size_t capacity;
  size_t base_offset;  // where the destination's last component starts
  size_t base_length;  // its length without trailing slashes
  DIR* stream;         // the destination's directory, once opened
  int stream_fd;
  long name_max;  // the file system's limit, once asked; -1 before
  size_t digits;  // digit count of the numbered candidate
  bool raised;    // the last scan moved the candidate up
};

// Makes room for need bytes.  False (with the buffer intact) when memory is
// exhausted.
bool reserve(backup_namer* namer, size_t need) {
  if (need <= namer->capacity) return true;
  size_t grown = need + need / 2;
  if (grown < need) grown = need;
  char* bigger = static_cast<char*>(realloc(namer->buffer, grown));
  if (bigger == nullptr) return false;
  namer->buffer = bigger;
  namer->capacity = grown;
  return true;
}

// True when entry is the destination's component followed by ".~N~" with N
// a decimal number without leading zeros; *digits_out receives N's length.
bool is_numbered_backup(const char* entry, const char* base, size_t base_length,
                        size_t* digits_out) {
  if (strlen(entry) < base_length + 4) return false;
  if (memcmp(entry, base, base_length) != 0) return false;
  const char* p = entry + base_length;
  if (p[0] != '.' || p[1] != '~' || p[2] < '1' || p[2] > '9') return false;
  const char* digits = p + 2;
  size_t count = 0;
  while (digits[count] >= '0' && digits[count] <= '9') count++;
  if (digits[count] != '~' || digits[count + 1] != '\0') return false;
  *digits_out = count;
  return true;
}

const char* read_entry_name(void* stream) {
  const dirent* entry = readdir(static_cast<DIR*>(stream));
  return entry != nullptr ? entry->d_name : nullptr;
}

// Scans the names for numbered backups and leaves prefix + ".~N~" in the
// buffer, N one more than the highest found and never less than the
// candidate already there.  scan_found_longer: the new number has one more
// digit than the highest found.
numbered_scan scan_numbered(backup_namer* namer, entry_name_reader next, void* source) {
  const char* base = namer->buffer + namer->base_offset;
  size_t prefix_length = namer->base_offset + namer->base_length;
  bool found = false;
  bool longer = false;
  errno = 0;
  while (const char* name = next(source)) {
    size_t d;
    if (!is_numbered_backup(name, base, namer->base_length, &d)) continue;
    found = true;
    const char* entry_digits = name + namer->base_length + 2;
    char* candidate_digits = namer->buffer + prefix_length + 2;
    if (d < namer->digits || (d == namer->digits && memcmp(candidate_digits, entry_digits, d) > 0))
      continue;

    // ".~", a spare "0" for the carry, the digits, "~" and the NUL.
    if (!reserve(namer, prefix_length + 2 + (d + 1) + 2)) return scan_no_memory;
    base = namer->buffer + namer->base_offset;
    char* q = namer->buffer + prefix_length;
    q[0] = '.';
    q[1] = '~';
    q[2] = '0';
    memcpy(q + 3, entry_digits, d);
    q[3 + d] = '~';
    q[4 + d] = '\0';
    size_t i = 2 + d;
    while (q[i] == '9') q[i--] = '0';
    q[i]++;
    longer = (i == 2);
    if (!longer) memmove(q + 2, q + 3, d + 2);
    namer->digits = longer ? d + 1 : d;
    namer->raised = true;
  }
  if (!found) return scan_none_found;
  return longer ? scan_found_longer : scan_found;
}

// Opens the directory holding the destination, naming it by writing "." over
// the start of the last component for the call.
void open_stream(backup_namer* namer, int dst_dir_fd) {
  char* base = namer->buffer + namer->base_offset;
  char saved[2] = {base[0], base[1]};
  base[0] = '.';
  base[1] = '\0';
  namer->stream = open_directory_stream_at(dst_dir_fd, namer->buffer, 0, &namer->stream_fd);
  base[0] = saved[0];
  base[1] = saved[1];
}

// The longest last component the destination's file system takes, asked
// once per backup.
long name_limit(backup_namer* namer, int dst_dir_fd) {
  if (namer->name_max >= 0) return namer->name_max;
  long answer;
  errno = 0;
  if (namer->stream != nullptr) {
    answer = fpathconf(namer->stream_fd, _PC_NAME_MAX);
  } else {
    // pathconf has no descriptor-relative form; a directory that could not
    // be read can still be opened as a path.
    char* base = namer->buffer + namer->base_offset;
    char saved[2] = {base[0], base[1]};
    base[0] = '.';
    base[1] = '\0';
    if (dst_dir_fd == AT_FDCWD) {
      answer = pathconf(namer->buffer, _PC_NAME_MAX);
    } else {
      int fd = openat_keeping_std_free(dst_dir_fd, namer->buffer, O_PATH | O_DIRECTORY | O_CLOEXEC);
      answer = fd >= 0 ? fpathconf(fd, _PC_NAME_MAX) : -1;
      if (fd >= 0) close_keeping_errno(fd);
    }
    base[0] = saved[0];
    base[1] = saved[1];
  }
  long limit = errno == 0 ? answer - 1 : answer;
  if (limit <= -2) limit = portable_name_max;
  // The query failed: the kernel's own component limit is the safe guess.
  if (limit < 0) limit = NAME_MAX;
  namer->name_max = limit;
  return limit;
}

// Cuts the backup's last component to the file system's limit.  True when
// it was cut.
bool cut_to_limit(backup_namer* namer, int dst_dir_fd) {
  char* backup_base = namer->buffer + namer->base_offset;
  size_t length = component_length(backup_base);
  if (length <= static_cast<size_t>(portable_name_max)) return false;
  long limit = name_limit(namer, dst_dir_fd);
  if (length <= static_cast<size_t>(limit)) return false;
  size_t keep = limit >= 1 ? static_cast<size_t>(limit - 1) : 0;
  if (keep > namer->base_length) keep = namer->base_length;
  backup_base[keep] = '~';
  backup_base[keep + 1] = '\0';
  return true;
}

void release_stream(backup_namer* namer) {
  if (namer->stream != nullptr) {
    int saved_errno = errno;
    closedir(namer->stream);
    namer->stream = nullptr;
    errno = saved_errno;
  }
}

char* fail(backup_namer* namer, int error_number) {
  release_stream(namer);
  free(namer->buffer);
  errno = error_number;
  return nullptr;
}

}  // namespace

char* backup_rename(int dst_dir_fd, const char* dst_relname, backup_kind backup_type) {
  return backup_rename_from(-1, nullptr, dst_dir_fd, dst_relname, backup_type);
}

char* backup_rename_from(int from_dir_fd, const char* from_name, int dst_dir_fd,
                         const char* dst_relname, backup_kind backup_type) {
  const char* suffix = simple_suffix();
  const char* base = last_component(dst_relname);
  backup_namer namer = {};
  namer.base_offset = static_cast<size_t>(base - dst_relname);
  namer.base_length = component_length(base);
  namer.stream_fd = -1;
  namer.name_max = -1;
  namer.digits = 1;
  size_t prefix_length = namer.base_offset + namer.base_length;
  size_t suffix_size = strlen(suffix) + 1;
  namer.capacity = prefix_length + (suffix_size > 9 ? suffix_size : 9) + 1;
  namer.buffer = static_cast<char*>(malloc(namer.capacity));
  if (namer.buffer == nullptr) return fail(&namer, ENOMEM);
  memcpy(namer.buffer, dst_relname, prefix_length);

  backup_kind kind = backup_type;
  int rescans = 0;
  for (;;) {
    unsigned int flags = 0;
    bool cut = false;
    if (kind == suffix_backups) {
      // A simple backup chosen directly is used at any length.
      if (!reserve(&namer, prefix_length + suffix_size)) return fail(&namer, ENOMEM);
      memcpy(namer.buffer + prefix_length, suffix, suffix_size);
    } else {
      numbered_scan scanned = scan_none_found;
      bool rescan = namer.stream != nullptr;
      if (!rescan) {
        open_stream(&namer, dst_dir_fd);
        if (namer.stream == nullptr && errno == ENOMEM) return fail(&namer, ENOMEM);
        memcpy(namer.buffer + prefix_length, ".~1~", 5);
      } else {
        rewinddir(namer.stream);
      }
      namer.raised = false;
      if (namer.stream != nullptr) scanned = scan_numbered(&namer, read_entry_name, namer.stream);
      if (scanned == scan_no_memory) return fail(&namer, ENOMEM);
      if (scanned == scan_none_found && kind == numbered_if_present) {
        kind = suffix_backups;
        if (!reserve(&namer, prefix_length + suffix_size)) return fail(&namer, ENOMEM);
        memcpy(namer.buffer + prefix_length, suffix, suffix_size);
      } else {
        flags = RENAME_NOREPLACE;
        // The rename found the candidate taken, yet the directory shows
        // nothing at or above it (a name that differs only in case, where
        // the file system ignores case): the same rename would fail again.
        if (rescan && !namer.raised) return fail(&namer, EEXIST);
      }
      if (scanned != scan_found) cut = cut_to_limit(&namer, dst_dir_fd);
      // A cut name is no backup of this file: an existing file of that name
      // is someone else's and must survive.
      if (cut) flags = RENAME_NOREPLACE;
    }

    // Names are relative to the directory that was opened for the scan,
    // when there is one; the old file is the destination itself unless
    // the caller has moved it elsewhere.
    bool in_stream_dir = namer.stream != nullptr;
    int target_fd = in_stream_dir ? namer.stream_fd : dst_dir_fd;
    const char* target = in_stream_dir ? namer.buffer + namer.base_offset : namer.buffer;
    int old_fd = from_name != nullptr ? from_dir_fd : target_fd;
    const char* old_name = from_name != nullptr ? from_name : in_stream_dir ? base : dst_relname;
    if (rename_with_flags(old_fd, old_name, target_fd, target, flags) == 0) {
      release_stream(&namer);
      return namer.buffer;
    }
    // Someone else took that number: scan again.  Without a readable
    // directory the scan cannot see past the taken name, so give up rather
    // than try the same name forever; so too after too many rescans.
    if (errno == EEXIST && flags == RENAME_NOREPLACE && !cut && namer.stream != nullptr &&
        rescans++ < max_backup_rescans) {
      memcpy(namer.buffer, dst_relname, prefix_length);
      continue;
    }
    return fail(&namer, errno);
  }
}

numbered_scan scan_numbered_names(numbered_candidate* candidate, entry_name_reader next,
                                  void* source) {
  backup_namer namer = {};
  namer.buffer = candidate->buffer;
  namer.capacity = candidate->capacity;
  namer.base_offset = candidate->base_offset;
  namer.base_length = candidate->base_length;
  namer.digits = candidate->digits;
  numbered_scan scanned = scan_numbered(&namer, next, source);
  candidate->buffer = namer.buffer;
  candidate->capacity = namer.capacity;
  candidate->digits = namer.digits;
  return scanned;
}

bool backup_would_destroy_source(const char* src_name, const struct stat* src_status,
                                 const char* dst_name, int dst_dir_fd, const char* dst_relname,
                                 const copy_options* options) {
  const char* suffix = simple_suffix();

  // Renaming the destination onto its simple backup name destroys whatever
  // file is there; when that file is the source, whatever name (or link)
  // leads to it, the copy would lose its data.  Numbered backups never
  // replace an existing name.
  if (options->backup_type != numbered_backups) {
    size_t relname_length = strlen(dst_relname);
    size_t suffix_length = strlen(suffix);
    char* simple = static_cast<char*>(checked_alloc(relname_length + suffix_length + 1));
    memcpy(simple, dst_relname, relname_length);
    memcpy(simple + relname_length, suffix, suffix_length + 1);
    struct stat backup_status;
    bool is_source = fstatat(dst_dir_fd, simple, &backup_status, 0) == 0 &&
                     backup_status.st_ino == src_status->st_ino &&
                     backup_status.st_dev == src_status->st_dev;
    free(simple);
    if (is_source) {
      error(0, 0, _("backing up %s might destroy source;  %s not copied"),
            quote_n_style(0, quote_shell_escape, dst_name),
            quote_n_style(1, quote_shell_escape, src_name));
      return true;
    }
  }
  return false;
}

backup_outcome make_backup(const char* src_name, const struct stat* src_status,
                           const char* dst_name, int dst_dir_fd, const char* dst_relname,
                           const copy_options* options, char** backup_name_out) {
  *backup_name_out = nullptr;
  if (backup_would_destroy_source(src_name, src_status, dst_name, dst_dir_fd, dst_relname, options))
    return backup_failed;
  return move_to_backup(-1, nullptr, dst_name, dst_dir_fd, dst_relname, options, backup_name_out);
}

backup_outcome move_to_backup(int from_dir_fd, const char* from_name, const char* dst_name,
                              int dst_dir_fd, const char* dst_relname, const copy_options* options,
                              char** backup_name_out) {
  *backup_name_out = nullptr;
  char* backup =
      backup_rename_from(from_dir_fd, from_name, dst_dir_fd, dst_relname, options->backup_type);
  if (backup == nullptr) {
    if (errno == ENOENT) return backup_dest_vanished;
    error(0, errno, _("cannot backup %s"), quote_name_always(dst_name));
    return backup_failed;
  }

  // dst_relname is a tail of dst_name; the printable name keeps what
  // precedes it.
  size_t lead = strlen(dst_name) - strlen(dst_relname);
  size_t backup_length = strlen(backup);
  char* printable = static_cast<char*>(checked_alloc(lead + backup_length + 1));
  memcpy(printable, dst_name, lead);
  memcpy(printable + lead, backup, backup_length + 1);
  free(backup);
  *backup_name_out = printable;
  return backup_made;
}

namespace {

// The check a plain rename lacks when a name ends in "/": both must then be
// directories.
int check_trailing_slash(int dirfd1, const char* old_name, int dirfd2, const char* new_name,
                         bool no_replace) {
  size_t old_length = strlen(old_name);
  size_t new_length = strlen(new_name);
  if (old_length == 0 || new_length == 0) return 0;
  if (old_name[old_length - 1] != '/' && new_name[new_length - 1] != '/') return 0;

  struct stat old_status;
  if (fstatat(dirfd1, old_name, &old_status, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (no_replace) {
    if (!S_ISDIR(old_status.st_mode)) {
      errno = ENOENT;
      return -1;
    }
    return 0;
  }
  struct stat new_status;
  if (fstatat(dirfd2, new_name, &new_status, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISDIR(new_status.st_mode)) {
      errno = ENOTDIR;
      return -1;
    }
    if (!S_ISDIR(old_status.st_mode)) {
      errno = EISDIR;
      return -1;
    }
    return 0;
  }
  if (errno != ENOENT) return -1;
  if (!S_ISDIR(old_status.st_mode)) {
    errno = ENOTDIR;
    return -1;
  }
  return 0;
}

}  // namespace

int rename_with_flags(int dirfd1, const char* old_name, int dirfd2, const char* new_name,
                      unsigned int flags) {
  if (renameat2(dirfd1, old_name, dirfd2, new_name, flags) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;

  // The kernel or the file system lacks the flag: check, then rename.  The
  // two steps are not atomic.
  bool no_replace = flags == RENAME_NOREPLACE;
  if (no_replace) {
    struct stat status;
    if (fstatat(dirfd2, new_name, &status, AT_SYMLINK_NOFOLLOW) == 0 || errno == EOVERFLOW) {
      errno = EEXIST;
      return -1;
    }
    if (errno != ENOENT) return -1;
  }
  if (check_trailing_slash(dirfd1, old_name, dirfd2, new_name, no_replace) != 0) return -1;
  return renameat(dirfd1, old_name, dirfd2, new_name);
}
