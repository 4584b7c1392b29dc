// The copy engine's entry and its decision procedure for one name, with the
// values install's record reaches: the source is followed, an existing
// destination is removed (or moved to its backup) without asking, special
// files are read as regular files, and a failed copy puts a backup back.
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

#include "lib/alloc.h"
#include "lib/hash.h"
#include "lib/i18n.h"
#include "lib/quote.h"
#include "src/context/security_context.h"
#include "src/copy/backup.h"
#include "src/copy/copy_options.h"
#include "src/copy/regular_file.h"
#include "src/copy/same_file.h"

// The record's preconditions; each is a programming error of the caller.
static void valid_options(const copy_options* co) {
  assert(((unsigned int) (co->backup_type) <= numbered_backups));
  assert(((co->sparse_mode) == SPARSE_NEVER || (co->sparse_mode) == SPARSE_AUTO || (co->sparse_mode) == SPARSE_ALWAYS));
  assert(((co->reflink_mode) == REFLINK_NEVER || (co->reflink_mode) == REFLINK_AUTO || (co->reflink_mode) == REFLINK_ALWAYS));
  assert(!(co->hard_link && co->symbolic_link));
  assert(! (co->reflink_mode == REFLINK_ALWAYS && co->sparse_mode != SPARSE_AUTO));
  (void) co;
}

namespace {

// Whether this run already wrote the destination name with this identity.
bool was_written(const copy_options* options, const char* dst_relname,
                 const struct stat& status) {
  written_dest key;
  key.name = const_cast<char*>(dst_relname);
  key.inode = status.st_ino;
  key.device = status.st_dev;
  return table_find(options->written_dests, &key) != nullptr;
}

// A copy failed: the source is no longer "copied" to anything.
void forget_copied_source(const struct stat& src_status) {
  if (copied_sources == nullptr) return;
  copied_source key;
  key.inode = src_status.st_ino;
  key.device = src_status.st_dev;
  key.name = nullptr;
  auto* entry = static_cast<copied_source*>(table_remove(copied_sources, &key));
  if (entry != nullptr) {
    free(entry->name);
    free(entry);
  }
}

// Moves the backup made of the destination back to the destination's name.
void undo_backup(const char* dst_name, int dst_dir_fd, const char* dst_relname,
                 const char* relname_or_dot, const char* backup_name,
                 const copy_options* options) {
  // The printable backup name starts with the part of dst_name that precedes
  // dst_relname; without it, it is relative to dst_dir_fd.
  size_t prefix = strlen(dst_name) - strlen(dst_relname);
  if (renameat(dst_dir_fd, backup_name + prefix, dst_dir_fd, relname_or_dot) != 0) {
    error(0, errno, _("cannot un-backup %s"), quote_name_always(dst_name));
    return;
  }
  if (options->announce)
    printf(_("%s -> %s (unbackup)\n"), quote_n_style(0, quote_shell_escape, backup_name),
           quote_n_style(1, quote_shell_escape, dst_name));
}

}  // namespace

void announce_copy(const char* src_name, const char* dst_name, const char* backup_name) {
  printf("%s -> %s", quote_n_style(0, quote_shell_escape, src_name),
         quote_n_style(1, quote_shell_escape, dst_name));
  if (backup_name != nullptr)
    printf(_(" (backup: %s)"), quote_n_style(0, quote_shell_escape, backup_name));
  putchar('\n');
}

bool copy_operand(const char* src_name, const char* dst_name, int dst_dir_fd,
                  const char* dst_relname, const copy_options* options) {
  valid_options(options);
  top_source_name = src_name;
  top_dest_name = dst_name;
  bool made_dir = false;
  bool into_self = false;
  return copy_one_name(src_name, dst_name, dst_dir_fd, dst_relname, false, nullptr, nullptr,
                       options, true, &made_dir, &into_self, nullptr);
}

bool copy_one_name(const char* src_name, const char* dst_name, int dst_dir_fd,
                   const char* dst_relname, bool /*dest_absent*/,
                   const struct stat* /*parent*/, const void* /*ancestors*/,
                   const copy_options* options, bool is_operand, bool* /*made_dir_out*/,
                   bool* into_self_out, bool* /*moved_out*/) {
  *into_self_out = false;
  const char* relname_or_dot = *dst_relname ? dst_relname : ".";

  struct stat src_status;
  if (fstatat(AT_FDCWD, src_name, &src_status, 0) != 0) {
    error(0, errno, _("cannot stat %s"), quote_name_always(src_name));
    return false;
  }
  if (S_ISDIR(src_status.st_mode)) {
    error(0, 0,
          options->called_by_install ? _("omitting directory %s")
                                     : _("-r not specified; omitting directory %s"),
          quote_name_always(src_name));
    return false;
  }

  struct stat dst_status;
  bool dest_existed = false;
  bool dest_is_new = false;
  // The printable name of the backup made here, released on every return.
  heap_block backup_block;
  char* backup_name = nullptr;
  if (fstatat(dst_dir_fd, relname_or_dot, &dst_status, AT_SYMLINK_NOFOLLOW) == 0) {
    dest_existed = true;
  } else if (errno == ENOENT) {
    dest_is_new = true;
  } else {
    error(0, errno, _("cannot stat %s"), quote_name_always(dst_name));
    return false;
  }

  if (dest_existed) {
    if (src_status.st_ino == dst_status.st_ino &&
        !same_file_check(src_name, &src_status, dst_dir_fd, relname_or_dot, &dst_status,
                         options))
      return false;
    if (S_ISDIR(dst_status.st_mode)) {
      error(0, 0, _("cannot overwrite directory %s with non-directory"),
            quote_name_always(dst_name));
      return false;
    }
    // With numbered backups an earlier copy of this run simply becomes a
    // backup; otherwise it would be silently lost.
    if (options->written_dests != nullptr && options->backup_type != numbered_backups &&
        was_written(options, dst_relname, dst_status)) {
      error(0, 0, _("will not overwrite just-created %s with %s"),
            quote_n_style(0, quote_shell_escape, dst_name),
            quote_n_style(1, quote_shell_escape, src_name));
      return false;
    }

    if (options->backup_type != without_backups) {
      backup_outcome outcome = make_backup(src_name, &src_status, dst_name, dst_dir_fd,
                                           dst_relname, options, &backup_name);
      if (outcome == backup_failed) return false;
      if (outcome != backup_made) backup_name = nullptr;
      backup_block.data = backup_name;
      dest_is_new = true;
    } else {
      if (unlinkat(dst_dir_fd, dst_relname, 0) != 0 && errno != ENOENT) {
        error(0, errno, _("cannot remove %s"), quote_name_always(dst_name));
        return false;
      }
      dest_is_new = true;
      if (options->announce) printf(_("removed %s\n"), quote_name_always(dst_name));
    }
  }

  // A symbolic link this run made must not be written through.
  if (options->written_dests != nullptr && options->backup_type == without_backups) {
    struct stat link_status;
    bool is_link;
    if (dest_existed) {
      link_status = dst_status;
      is_link = S_ISLNK(dst_status.st_mode);
    } else {
      is_link = fstatat(dst_dir_fd, relname_or_dot, &link_status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(link_status.st_mode);
    }
    if (is_link && was_written(options, dst_relname, link_status)) {
      error(0, 0, _("will not copy %s through just-created symlink %s"),
            quote_n_style(0, quote_shell_escape, src_name),
            quote_n_style(1, quote_shell_escape, dst_name));
      return false;
    }
  }

  if (options->announce) announce_copy(src_name, dst_name, backup_name);

  mode_t dst_mode = (options->use_fixed_mode ? options->fixed_mode : src_status.st_mode) & 07777;
  if (!set_copy_creation_context(src_name, dst_name, src_status.st_mode, dest_is_new, options))
    return false;

  // The source was followed, so it is no symbolic link; a special file is
  // read like a regular one.
  if (copy_regular_file(src_name, dst_name, dst_dir_fd, dst_relname, options, dst_mode & 0777,
                        0, &dest_is_new, &src_status)) {
    struct stat written_status;
    if (is_operand && options->written_dests != nullptr &&
        fstatat(dst_dir_fd, relname_or_dot, &written_status, AT_SYMLINK_NOFOLLOW) == 0)
      record_written_dest(options->written_dests, dst_relname, &written_status);
    return true;
  }

  if (options->keep_context) restore_default_creation_context();
  forget_copied_source(src_status);
  if (backup_name != nullptr)
    undo_backup(dst_name, dst_dir_fd, dst_relname, relname_or_dot, backup_name, options);
  return false;
}
