// SPDX-License-Identifier: MIT
// The copy engine's entry and its decision procedure for one name, with the
// values install's record reaches: the source is followed, an existing
// destination is replaced (or moved to its backup) without asking, and
// special files are read as regular files.  The new file is built away from
// the destination's name and replaces it in one step, so a failed copy
// leaves the destination as it was.
#include "src/copy/copy_one_name.h"

#include <assert.h>
#include <errno.h>
#include <error.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/hash.h"
#include "lib/i18n.h"
#include "lib/quote.h"
#include "src/context/security_context.h"
#include "src/copy/backup.h"
#include "src/copy/copy_options.h"
#include "src/copy/regular_file.h"
#include "src/copy/same_file.h"

// The record's preconditions; each is a programming error of the caller.
// The conditions are written exactly as the assertion reports show them.
// clang-format off
static void valid_options(const copy_options* co) {
  assert(((unsigned int) (co->backup_type) <= numbered_backups));
  assert(((co->sparse_mode) == SPARSE_NEVER || (co->sparse_mode) == SPARSE_AUTO || (co->sparse_mode) == SPARSE_ALWAYS));
  assert(((co->reflink_mode) == REFLINK_NEVER || (co->reflink_mode) == REFLINK_AUTO || (co->reflink_mode) == REFLINK_ALWAYS));
  assert(!(co->hard_link && co->symbolic_link));
  assert(! (co->reflink_mode == REFLINK_ALWAYS && co->sparse_mode != SPARSE_AUTO));
  (void) co;
}
// clang-format on

namespace {

// Whether this run already wrote the destination name with this identity.
bool was_written(const copy_options* options, const char* dst_relname, const struct stat& status) {
  written_dest key;
  key.name = const_cast<char*>(dst_relname);
  key.inode = status.st_ino;
  key.device = status.st_dev;
  return table_find(options->written_dests, &key) != nullptr;
}

// The working state of one copy_one_name call.
struct name_copy {
  const char* src_name;
  const char* dst_name;
  int dst_dir_fd;
  const char* dst_relname;
  // dst_relname, or "." for an empty one: the name examined and restored.
  const char* relname_or_dot;
  const copy_options* options;
  struct stat src_status;
  struct stat dst_status;  // valid when dest_existed
  bool dest_existed;
  // No file is at the destination name any more.
  bool dest_is_new;
  // Opened before the new file is made, so that a source that cannot be
  // read costs nothing.
  open_source source;
  // The new file, open and unplaced until the caller has finished it.
  replacement* r;
};

// The destination itself, not a final symbolic link: it is the link that
// gets removed.
bool examine_destination(name_copy& nc) {
  if (fstatat(nc.dst_dir_fd, nc.relname_or_dot, &nc.dst_status, AT_SYMLINK_NOFOLLOW) == 0) {
    nc.dest_existed = true;
    return true;
  }
  if (errno == ENOENT) {
    nc.dest_is_new = true;
    return true;
  }
  error(0, errno, _("cannot stat %s"), quote_name_always(nc.dst_name));
  return false;
}

// Whether the existing destination may be replaced by this source.
bool may_replace(const name_copy& nc) {
  const copy_options* options = nc.options;
  if (nc.src_status.st_ino == nc.dst_status.st_ino &&
      !same_file_check(nc.src_name, &nc.src_status, nc.dst_dir_fd, nc.relname_or_dot,
                       &nc.dst_status, options, nc.dst_name))
    return false;
  if (S_ISDIR(nc.dst_status.st_mode)) {
    error(0, 0, _("cannot overwrite directory %s with non-directory"),
          quote_name_always(nc.dst_name));
    return false;
  }
  // With numbered backups an earlier copy of this run simply becomes a
  // backup; otherwise it would be silently lost.
  if (options->written_dests != nullptr && options->backup_type != numbered_backups &&
      was_written(options, nc.dst_relname, nc.dst_status)) {
    error(0, 0, _("will not overwrite just-created %s with %s"),
          quote_n_style(0, quote_shell_escape, nc.dst_name),
          quote_n_style(1, quote_shell_escape, nc.src_name));
    return false;
  }
  return true;
}

// A symbolic link this run made at the destination must not be written
// through.
bool through_written_symlink(const name_copy& nc) {
  const copy_options* options = nc.options;
  if (options->written_dests == nullptr || options->backup_type != without_backups) return false;
  // A name that was free when examined can only have been taken since by a
  // race, and the exclusive creation refuses that.
  if (!nc.dest_existed) return false;
  const struct stat& link_status = nc.dst_status;
  if (!S_ISLNK(link_status.st_mode) || !was_written(options, nc.dst_relname, link_status))
    return false;
  error(0, 0, _("will not copy %s through just-created symlink %s"),
        quote_n_style(0, quote_shell_escape, nc.src_name),
        quote_n_style(1, quote_shell_escape, nc.dst_name));
  return true;
}

// A copy failed: the source is no longer "copied" to anything.
void forget_copied_source(const struct stat& src_status) {
  if (copied_sources == nullptr) return;
  copied_source key;
  key.inode = src_status.st_ino;
  key.device = src_status.st_dev;
  key.name = nullptr;
  void* entry = table_remove(copied_sources, &key);
  if (entry != nullptr) copied_source_free(entry);
}

// Clean-up after a failed copy; the destination itself was never touched.
void undo_failed_copy(const name_copy& nc) {
  if (nc.options->keep_context) restore_default_creation_context();
  forget_copied_source(nc.src_status);
}

// Copies the examined source into a new file for the destination.
bool copy_to_destination(name_copy& nc) {
  const copy_options* options = nc.options;
  mode_t dst_mode = (options->use_fixed_mode ? options->fixed_mode : nc.src_status.st_mode) & 07777;
  // The new file is made under a name of its own: the destination's name
  // is as good as free for the creation context.
  nc.dest_is_new = true;
  if (!set_copy_creation_context(nc.src_name, nc.dst_name, nc.src_status.st_mode, nc.dest_is_new,
                                 options))
    return false;

  // The source was followed, so it is no symbolic link; a special file is
  // read like a regular one.  Set-id and sticky bits are never used for
  // creating.
  nc.r->dest_existed = nc.dest_existed;
  if (copy_regular_file(nc.source, nc.dst_name, nc.dst_dir_fd, nc.dst_relname, options,
                        dst_mode & 0777, 0, &nc.dest_is_new, &nc.src_status, nc.r))
    return true;
  undo_failed_copy(nc);
  return false;
}

}  // namespace

bool examine_copy_source(const char* src_name, const copy_options* options, struct stat* status) {
  if (fstatat(AT_FDCWD, src_name, status, 0) != 0) {
    error(0, errno, _("cannot stat %s"), quote_name_always(src_name));
    return false;
  }
  if (S_ISDIR(status->st_mode)) {
    error(0, 0,
          options->called_by_install ? _("omitting directory %s")
                                     : _("-r not specified; omitting directory %s"),
          quote_name_always(src_name));
    return false;
  }
  return true;
}

void announce_copy(const char* src_name, const char* dst_name, const char* backup_name) {
  printf("%s -> %s", quote_n_style(0, quote_shell_escape, src_name),
         quote_n_style(1, quote_shell_escape, dst_name));
  if (backup_name != nullptr)
    printf(_(" (backup: %s)"), quote_n_style(0, quote_shell_escape, backup_name));
  putchar('\n');
}

bool restore_backup(const char* backup_name, const char* dst_name, int dst_dir_fd,
                    const char* dst_relname) {
  // The printable backup name starts with the part of dst_name that precedes
  // dst_relname; without it, it is relative to dst_dir_fd.
  size_t prefix = strlen(dst_name) - strlen(dst_relname);
  const char* relname_or_dot = *dst_relname ? dst_relname : ".";
  if (renameat(dst_dir_fd, backup_name + prefix, dst_dir_fd, relname_or_dot) != 0) {
    error(0, errno, _("cannot un-backup %s"), quote_name_always(dst_name));
    return false;
  }
  return true;
}

bool copy_operand(const char* src_name, const char* dst_name, int dst_dir_fd,
                  const char* dst_relname, const copy_options* options, replacement* out) {
  valid_options(options);
  top_source_name = src_name;
  top_dest_name = dst_name;
  bool made_dir = false;
  bool into_self = false;
  return copy_one_name(src_name, dst_name, dst_dir_fd, dst_relname, false, nullptr, nullptr,
                       options, true, &made_dir, &into_self, nullptr, out);
}

bool copy_one_name(const char* src_name, const char* dst_name, int dst_dir_fd,
                   const char* dst_relname, bool /*dest_absent*/, const struct stat* /*parent*/,
                   const void* /*ancestors*/, const copy_options* options, bool /*is_operand*/,
                   bool* /*made_dir_out*/, bool* into_self_out, bool* /*moved_out*/,
                   replacement* out) {
  *into_self_out = false;
  // Without a caller to finish it, the new file is placed here.
  replacement own;
  replacement* r = out;
  if (r == nullptr) {
    init_replacement(&own);
    r = &own;
  }
  // The status records are filled before they are read; only the rest
  // starts out cleared (this runs once per installed file).
  name_copy nc;
  nc.src_name = src_name;
  nc.dst_name = dst_name;
  nc.dst_dir_fd = dst_dir_fd;
  nc.dst_relname = dst_relname;
  nc.relname_or_dot = *dst_relname ? dst_relname : ".";
  nc.options = options;
  nc.dest_existed = false;
  nc.dest_is_new = false;
  nc.source.fd = -1;
  nc.r = r;

  bool ok = examine_copy_source(src_name, options, &nc.src_status) &&
            open_copy_source(src_name, &nc.src_status, &nc.source) && examine_destination(nc) &&
            (!nc.dest_existed || may_replace(nc)) && !through_written_symlink(nc) &&
            copy_to_destination(nc);
  if (nc.source.fd >= 0 && close(nc.source.fd) != 0 && ok) {
    error(0, errno, _("failed to close %s"), quote_name_always(src_name));
    undo_failed_copy(nc);
    ok = false;
  }
  if (out == nullptr) {
    ok = ok && place_replacement(r);
    end_replacement(r);
  }
  return ok;
}
