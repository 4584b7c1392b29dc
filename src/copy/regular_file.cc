// SPDX-License-Identifier: MIT
// The copy of one regular file into a new file for its destination. The
// source is opened and checked to be the file the caller examined; the new
// file is built away from the destination's name, so nothing that name leads
// to is ever written through. The data is cloned where the file system
// shares extents, copied otherwise; then come the timestamps and the
// permission bits, all through the new file's descriptor.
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
#include "src/copy/replacement.h"

namespace {

void reset_copy_method_report(const copy_options* options) {
  copy_method_report.offload_result = result_unknown;
  copy_method_report.sparse_result = result_unknown;
  copy_method_report.reflink_result =
      options->reflink_mode == REFLINK_NEVER ? result_no : result_unknown;
}

// Returns false only when the failure is fatal under the options.  The
// destination's name still leads to the old file, so only the descriptor
// will do.
bool apply_times(int dst_fd, const char* dst_name, const struct stat* src_status,
                 const copy_options* options) {
  struct timespec times[2] = {src_status->st_atim, src_status->st_mtim};
  if (futimens(dst_fd, times) == 0) return true;
  error(0, errno, _("preserving times for %s"), quote_name_always(dst_name));
  return !options->attr_failure_fatal;
}

// Fills the new destination: a clone, else the data copy. Then the
// attributes. Returns the result of the copy so far.
bool fill_destination(const open_source& source, int dst_fd, const struct stat& dst_status,
                      const char* dst_name, const copy_options* options,
                      const struct stat* src_status, bool mode_applied_later) {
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

  if (options->keep_times && !apply_times(dst_fd, dst_name, src_status, options)) return false;
  if (options->use_fixed_mode && !mode_applied_later &&
      set_permissions_from_mode(dst_name, dst_fd, options->fixed_mode) != 0)
    return false;
  return true;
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
                       replacement* r) {
  reset_copy_method_report(options);
  r->src_name = source.name;
  // Only the backup guard looks at it again.
  if (options->backup_type != without_backups) r->src_status = *src_status;
  r->dst_name = dst_name;
  r->dir_fd = dst_dir_fd;
  r->dst_relname = dst_relname;
  r->options = options;
  if (!begin_replacement(r, dst_mode & ~omitted_permissions)) return false;
  *dest_is_new = true;
  return fill_destination(source, r->fd, r->status, dst_name, options, src_status,
                          r->mode_applied_later);
}

void print_copy_method_report() {
  printf("copy offload: %s, reflink: %s, sparse detection: %s\n",
         offload_result_word(copy_method_report.offload_result),
         offload_result_word(copy_method_report.reflink_result),
         sparse_result_word(copy_method_report.sparse_result));
}
