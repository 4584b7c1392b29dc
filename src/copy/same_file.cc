// SPDX-License-Identifier: MIT
// Same-file detection.  An existing destination with the source's inode
// number is either a second name of the source's file, which may be replaced,
// or the very entry the source names (or the file a source link points to),
// which replacing would destroy.  The answer depends on whether the
// destination is about to be removed or only renamed to its backup.

#include "src/copy/same_file.h"

#include <errno.h>
#include <error.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "lib/alloc.h"
#include "lib/i18n.h"
#include "lib/quote.h"
#include "src/copy/copy_options.h"
#include "src/copy/file_names.h"

namespace {

// Examines the directory part of name under dir_fd, following links: the
// entry lives in the directory the path leads to, so here/x with here a link
// to . is the entry x.  A failure ends the process, since the caller cannot
// tell entries apart without it.
void stat_parent(int dir_fd, const char* name, struct stat* status) {
  char* dir = dir_name(name);
  if (fstatat(dir_fd, dir, status, 0) != 0) error(1, errno, "%s", dir);
  free(dir);
}

}  // namespace

bool same_name(int dirfd1, const char* name1, int dirfd2, const char* name2) {
  const char* base1 = last_component(name1);
  const char* base2 = last_component(name2);
  size_t length1 = component_length(base1);
  size_t length2 = component_length(base2);
  if (length1 != length2 || memcmp(base1, base2, length1) != 0) return false;

  struct stat parent1, parent2;
  stat_parent(dirfd1, name1, &parent1);
  stat_parent(dirfd2, name2, &parent2);
  return parent1.st_ino == parent2.st_ino && parent1.st_dev == parent2.st_dev;
}

namespace {

bool refuse(const char* src_name, const char* dst_name) {
  error(0, 0, _("%s and %s are the same file"), quote_n_style(0, quote_shell_escape, src_name),
        quote_n_style(1, quote_shell_escape, dst_name));
  return false;
}

}  // namespace

bool same_file_check(const char* src_name, const struct stat* src_status, int dst_dir_fd,
                     const char* relname_or_dot, const struct stat* dst_status,
                     const copy_options* options, const char* dst_name) {
  if (src_status->st_dev != dst_status->st_dev) return true;
  if (dst_name == nullptr) dst_name = relname_or_dot;

  // Look again at the names themselves: the caller's source status followed
  // a link, and either name may have changed since.
  struct stat dst_link, src_link;
  if (fstatat(dst_dir_fd, relname_or_dot, &dst_link, AT_SYMLINK_NOFOLLOW) != 0) return true;
  if (lstat(src_name, &src_link) != 0) return true;

  bool same_link = src_link.st_ino == dst_link.st_ino && src_link.st_dev == dst_link.st_dev;
  bool src_is_link = S_ISLNK(src_link.st_mode);
  bool dst_is_link = S_ISLNK(dst_link.st_mode);

  if (src_is_link && dst_is_link && options->remove_existing_first) return true;

  if (options->backup_type != without_backups) {
    // The destination is renamed, not removed: only renaming the source's
    // own entry, or the file a source link points to, would lose it.
    if (same_link) {
      if (same_name(AT_FDCWD, src_name, dst_dir_fd, relname_or_dot))
        return refuse(src_name, dst_name);
      return true;
    }
    if (src_is_link && !dst_is_link) return refuse(src_name, dst_name);
    return true;
  }

  // The destination is removed before the copy.
  if (dst_is_link) return true;
  if (same_link) {
    if (dst_link.st_nlink > 1 && !same_name(AT_FDCWD, src_name, dst_dir_fd, relname_or_dot))
      return true;
    return refuse(src_name, dst_name);
  }
  if (src_is_link) return refuse(src_name, dst_name);
  return true;
}
