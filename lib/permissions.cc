// SPDX-License-Identifier: MIT
// Applying a mode to an open file as an access ACL, with fchmod where the
// file system keeps no ACLs.
#include "lib/permissions.h"

#include <acl/libacl.h>
#include <errno.h>
#include <error.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include "lib/i18n.h"
#include "lib/quote.h"

namespace {

// One application of a mode; access_acl is the run's ACL for that mode.
struct permission_context {
  mode_t mode;
  acl_t access_acl;
  bool acls_unsupported;
};

// The access ACL of the mode most recently applied, built once and kept for
// the run: every file of a run gets the same mode, and rebuilding the ACL
// for each one would cost more than setting it.
acl_t kept_acl;
mode_t kept_acl_mode;

// The ACL for mode, or null with errno.
acl_t access_acl_for(mode_t mode) {
  if (kept_acl == nullptr || kept_acl_mode != mode) {
    acl_t built = acl_from_mode(mode);
    if (built == nullptr) return nullptr;
    if (kept_acl != nullptr) acl_free(kept_acl);
    kept_acl = built;
    kept_acl_mode = mode;
  }
  return kept_acl;
}

// acl_set_fd's answers that mean "no ACLs here" rather than a failure.
bool means_acls_unsupported(int errnum) {
  return errnum == EBUSY || errnum == EINVAL || errnum == ENOSYS || errnum == EOPNOTSUPP;
}

// Returns 0, or -1 with errno; does not report.
int apply_mode(permission_context* context, int fd) {
  int first_error = 0;
  context->access_acl = access_acl_for(context->mode);
  if (context->access_acl == nullptr) {
    first_error = errno;
  } else if (acl_set_fd(fd, context->access_acl) == 0) {
    // The mode never describes a directory, so no default ACL is involved.
    // An access ACL carries only the nine permission bits: the set-user-ID,
    // set-group-ID and sticky bits would be left as they were.
    if ((context->mode & (S_ISUID | S_ISGID | S_ISVTX)) != 0) return fchmod(fd, context->mode);
    return 0;
  } else if (means_acls_unsupported(errno)) {
    context->acls_unsupported = true;
  } else {
    first_error = errno;
  }

  // Even after a real ACL failure the plain bits are applied, so the file is
  // at least as closed as asked; the first error is the one reported.
  int result = fchmod(fd, context->mode);
  if (first_error != 0) {
    errno = first_error;
    return -1;
  }
  return result;
}

}  // namespace

int apply_permissions(int fd, mode_t mode) {
  permission_context context = {mode, nullptr, false};
  return apply_mode(&context, fd);
}

int set_permissions_from_mode(const char* name, int fd, mode_t mode) {
  int result = apply_permissions(fd, mode);
  if (result != 0) error(0, errno, _("setting permissions for %s"), quote_locale(name));
  return result;
}
