// SPDX-License-Identifier: MIT
// The copy of one regular file into a new destination. The source is opened
// and checked to be the file the caller examined; the destination is created
// exclusively, so a name that reappeared meanwhile (a dangling symbolic link
// above all) is never written through. The data is cloned where the file
// system shares extents, copied otherwise; then come the timestamps and the
// permission bits. A copy that fails midway is removed again.
#include "src/copy/regular_file.h"

#include <errno.h>
#include <error.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "lib/fd_helpers.h"
#include "lib/i18n.h"
#include "lib/permissions.h"
#include "lib/quote.h"
#include "src/copy/clone.h"
#include "src/copy/copy_options.h"
#include "src/copy/data_transfer.h"

namespace {

void reset_copy_method_report(const copy_options* options) {
  copy_method_report.offload_result = result_unknown;
  copy_method_report.sparse_result = result_unknown;
  copy_method_report.reflink_result =
      options->reflink_mode == REFLINK_NEVER ? result_no : result_unknown;
}

// Reports why the destination could not be created.
void report_create_failure(int errnum, int dst_dir_fd, const char* dst_name,
                           const char* dst_relname) {
  if (errnum == EEXIST) {
    char target;
    if (readlinkat(dst_dir_fd, dst_relname, &target, 1) >= 0) {
      error(0, 0, _("not writing through dangling symlink %s"), quote_name_always(dst_name));
      return;
    }
  } else if (errnum == EISDIR && dst_name[0] != '\0' && dst_name[strlen(dst_name) - 1] == '/') {
    // "name/" asks for a directory; that the name is not one is the point.
    errnum = ENOTDIR;
  }
  error(0, errnum, _("cannot create regular file %s"), quote_name_always(dst_name));
}

// Returns false only when the failure is fatal under the options.
bool apply_times(int dst_fd, int dst_dir_fd, const char* dst_name, const char* dst_relname,
                 const struct stat* src_status, const copy_options* options) {
  struct timespec times[2] = {src_status->st_atim, src_status->st_mtim};
  int result = futimens(dst_fd, times);
  if (result != 0 && errno == ENOSYS && dst_relname != nullptr)
    result = utimensat(dst_dir_fd, dst_relname, times, 0);
  if (result == 0) return true;
  error(0, errno, _("preserving times for %s"), quote_name_always(dst_name));
  return !options->attr_failure_fatal;
}

// Fills the new destination: a clone, else the data copy. Then the
// attributes. Returns the result of the copy so far.
bool fill_destination(const open_source& source, int dst_fd, const struct stat& dst_status,
                      const char* dst_name, int dst_dir_fd, const char* dst_relname,
                      const copy_options* options, const struct stat* src_status) {
  int src_fd = source.fd;
  const char* src_name = source.name;
  if (options->copy_data) {
    // The destination's device decides whether a clone is worth asking for.
    clone_outcome clone = clone_outcome::not_cloned;
    if (options->reflink_mode != REFLINK_NEVER)
      clone =
          clone_file(src_fd, dst_fd, src_name, dst_name, source.status.st_dev, dst_status.st_dev);
    if (clone == clone_outcome::failed) return false;
    if (clone == clone_outcome::not_cloned &&
        !copy_file_data(src_fd, dst_fd, &source.status, &dst_status, options, src_name, dst_name))
      return false;
  }

  if (options->keep_times &&
      !apply_times(dst_fd, dst_dir_fd, dst_name, dst_relname, src_status, options))
    return false;
  if (options->use_fixed_mode &&
      set_permissions_from_mode(dst_name, dst_fd, options->fixed_mode) != 0)
    return false;
  return true;
}

bool close_reporting(int fd, const char* name) {
  if (close(fd) == 0) return true;
  error(0, errno, _("failed to close %s"), quote_name_always(name));
  return false;
}

// A copy that failed midway must not leave a truncated file under the final
// name: a build would then ship it.  Only the file this call created goes,
// and only while the name still leads to it.
void remove_incomplete_copy(int dst_dir_fd, const char* dst_relname, const struct stat& created) {
  struct stat now;
  if (fstatat(dst_dir_fd, dst_relname, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      now.st_dev == created.st_dev && now.st_ino == created.st_ino)
    (void)unlinkat(dst_dir_fd, dst_relname, 0);
}

// Creates the destination and fills it; the descriptor stays open in kept
// on success when kept is not null.
bool write_new_file(const open_source& source, const char* dst_name, int dst_dir_fd,
                    const char* dst_relname, const copy_options* options, mode_t create_mode,
                    bool* dest_is_new, const struct stat* src_status, written_file* kept) {
  int dst_fd = openat_keeping_std_free(dst_dir_fd, dst_relname,
                                       O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
  if (dst_fd < 0) {
    report_create_failure(errno, dst_dir_fd, dst_name, dst_relname);
    return false;
  }
  *dest_is_new = true;
  struct stat created;
  created.st_ino = 0;  // no status yet
  bool ok = false;
  if (fstat(dst_fd, &created) != 0)
    error(0, errno, _("cannot fstat %s"), quote_name_always(dst_name));
  else
    ok = fill_destination(source, dst_fd, created, dst_name, dst_dir_fd, dst_relname, options,
                          src_status);
  if (ok && kept != nullptr) {
    kept->fd = dst_fd;
    kept->status = created;
    return true;
  }
  if (!close_reporting(dst_fd, dst_name)) ok = false;
  // Without its status the file cannot be told from one that took its place.
  if (!ok && created.st_ino != 0) remove_incomplete_copy(dst_dir_fd, dst_relname, created);
  return ok;
}

}  // namespace

bool open_copy_source(const char* src_name, const struct stat* src_status, open_source* out) {
  bool regular = S_ISREG(src_status->st_mode);
  int fd = open_keeping_std_free(src_name, O_RDONLY | O_CLOEXEC | (regular ? O_NONBLOCK : 0));
  if (fd < 0) {
    error(0, errno, _("cannot open %s for reading"), quote_name_always(src_name));
    return false;
  }
  if (fstat(fd, &out->status) != 0) {
    error(0, errno, _("cannot fstat %s"), quote_name_always(src_name));
    close(fd);
    return false;
  }
  if (out->status.st_dev != src_status->st_dev || out->status.st_ino != src_status->st_ino ||
      (regular && !S_ISREG(out->status.st_mode))) {
    error(0, 0, _("skipping file %s, as it was replaced while being copied"),
          quote_name_always(src_name));
    close(fd);
    return false;
  }
  out->name = src_name;
  out->fd = fd;
  return true;
}

bool copy_regular_file(const open_source& source, const char* dst_name, int dst_dir_fd,
                       const char* dst_relname, const copy_options* options, mode_t dst_mode,
                       mode_t omitted_permissions, bool* dest_is_new, const struct stat* src_status,
                       written_file* kept) {
  reset_copy_method_report(options);
  bool ok = write_new_file(source, dst_name, dst_dir_fd, dst_relname, options,
                           dst_mode & ~omitted_permissions, dest_is_new, src_status, kept);
  if (options->report_copy_method && !options->hard_link && !options->symbolic_link &&
      options->copy_data)
    printf("copy offload: %s, reflink: %s, sparse detection: %s\n",
           offload_result_word(copy_method_report.offload_result),
           offload_result_word(copy_method_report.reflink_result),
           sparse_result_word(copy_method_report.sparse_result));
  return ok;
}
