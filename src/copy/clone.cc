// SPDX-License-Identifier: MIT
// The FICLONE request, with the memory of the device pairs whose file
// systems refused it for every file, so a run of many files between two
// file systems that cannot share extents asks only once.
#include "src/copy/clone.h"

#include <errno.h>
#include <error.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include <iterator>

#include "lib/i18n.h"
#include "lib/quote.h"
#include "src/copy/data_transfer.h"

namespace {

struct device_pair {
  dev_t source;
  dev_t destination;
};

// Pairs between which cloning was refused at all.  A few pairs cover any
// run; a pair pushed out is merely asked again.
device_pair clone_refusals[4];
size_t clone_refusal_count;
size_t next_clone_refusal;

// Clone failures that are real errors rather than "cannot clone here".
bool clone_error_is_real(int errnum) {
  return errnum == EIO || errnum == ENOMEM || errnum == ENOSPC || errnum == EDQUOT;
}

// Refusals that hold for every file of the pair, unlike a refusal of one
// file (EINVAL: this file cannot share extents).  EXDEV within one device
// comes from two mounts of it, which other files of that device need not
// be on.
bool refusal_holds_for_pair(int errnum, const device_pair& pair) {
  return errnum == EOPNOTSUPP || errnum == ENOTTY ||
         (errnum == EXDEV && pair.source != pair.destination);
}

bool pair_refused_cloning(const device_pair& pair) {
  for (size_t i = 0; i < clone_refusal_count; ++i)
    if (clone_refusals[i].source == pair.source &&
        clone_refusals[i].destination == pair.destination)
      return true;
  return false;
}

void remember_clone_refusal(const device_pair& pair) {
  clone_refusals[next_clone_refusal] = pair;
  next_clone_refusal = (next_clone_refusal + 1) % std::size(clone_refusals);
  if (clone_refusal_count < std::size(clone_refusals)) ++clone_refusal_count;
}

}  // namespace

clone_outcome clone_file(int src_fd, int dst_fd, const char* src_name, const char* dst_name,
                         dev_t src_dev, dev_t dst_dev) {
  const device_pair devices = {src_dev, dst_dev};
  if (pair_refused_cloning(devices)) {
    copy_method_report.reflink_result = result_unsupported;
    return clone_outcome::not_cloned;
  }
  if (ioctl(dst_fd, FICLONE, src_fd) == 0) {
    copy_method_report.reflink_result = result_yes;
    return clone_outcome::cloned;
  }
  if (clone_error_is_real(errno)) {
    error(0, errno, _("failed to clone %s from %s"), quote_n_style(0, quote_shell_escape, dst_name),
          quote_n_style(1, quote_shell_escape, src_name));
    return clone_outcome::failed;
  }
  if (refusal_holds_for_pair(errno, devices)) remember_clone_refusal(devices);
  copy_method_report.reflink_result = result_unsupported;
  return clone_outcome::not_cloned;
}
