// SPDX-License-Identifier: MIT
// Saving and restoring the working directory.  The directory is recorded by
// descriptor, so a restore finds it even after it was renamed meanwhile; it
// is recorded only just before the first change, so a walk that never
// changes directory costs nothing.  When "." cannot be opened the walk runs
// in a forked child, and the parent, still in its directory, waits for it.

#include "lib/savewd.h"

#include <assert.h>
#include <errno.h>
#include <error.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lib/close_streams.h"
#include "lib/fd_helpers.h"
#include "lib/i18n.h"

namespace {

// Records the working directory if that has not been tried yet.  True only
// in the parent right after it forked a child to do the work.
bool savewd_save(savewd* wd) {
  switch (wd->state) {
    case wd_initial: {
      int fd = open_keeping_std_free(".", O_RDONLY);
      if (fd >= 0) {
        wd->state = wd_fd_saved;
        wd->val.wd_fd = fd;
        break;
      }
      if (errno != EACCES && errno != ESTALE) {
        wd->state = wd_error;
        wd->val.error_number = errno;
        break;
      }
      wd->state = wd_forking;
      wd->val.child = -1;
    }
      [[fallthrough]];
    case wd_forking:
      if (wd->val.child < 0) {
        // The worker ends with _exit: whatever the parent has buffered would
        // otherwise be written by the worker too, or out of order.
        fflush(stdout);
        pid_t child = fork();
        wd->val.child = child;
        if (child > 0) return true;
        // Output the parent lost before the fork is the parent's to report;
        // the worker answers for its own.
        if (child == 0) clearerr(stdout);
        if (child < 0) {
          wd->state = wd_error;
          wd->val.error_number = errno;
        }
      }
      break;
    case wd_fd_saved:
    case wd_fd_changed:
    case wd_error:
    case wd_final: break;
    default: assert(0);
  }
  return false;
}

}  // namespace

int savewd_chdir(savewd* wd, const char* dir, int options, int open_result[2]) {
  int fd = -1;
  int result = 0;

  // Opening first lets a final symbolic link be refused, and hands the caller
  // a descriptor of the directory.  A directory without read permission is
  // still entered by name.
  if (open_result != nullptr || (options & chdir_no_follow)) {
    fd = open_keeping_std_free(dir, O_RDONLY | O_DIRECTORY | O_NOCTTY | O_NONBLOCK |
                                        ((options & chdir_no_follow) ? O_NOFOLLOW : 0));
    if (open_result != nullptr) {
      open_result[0] = fd;
      open_result[1] = fd < 0 ? errno : 0;
    }
    if (fd < 0 && errno != EACCES) result = -1;
  }

  if (result == 0 && !(fd >= 0 && (options & chdir_skip_if_opened))) {
    if (savewd_save(wd)) {
      // The child does the work; the parent's copy of the descriptor is
      // of no further use, even to a caller that asked for it.
      if (fd >= 0) {
        close(fd);
        if (open_result != nullptr) open_result[0] = -1;
      }
      return -2;
    }
    result = fd >= 0 ? fchdir(fd) : chdir(dir);
    if (result == 0) {
      switch (wd->state) {
        case wd_fd_saved: wd->state = wd_fd_changed; break;
        case wd_fd_changed:
        case wd_error:
        case wd_final: break;
        case wd_forking: assert(wd->val.child == 0); break;
        default: assert(0);
      }
    }
  }

  if (fd >= 0 && open_result == nullptr) close_keeping_errno(fd);
  return result;
}

int savewd_restore(savewd* wd, int status) {
  switch (wd->state) {
    case wd_initial:
    case wd_fd_saved: return 0;

    case wd_fd_changed:
      if (fchdir(wd->val.wd_fd) == 0) {
        wd->state = wd_fd_saved;
        return 0;
      } else {
        close_keeping_errno(wd->val.wd_fd);
        wd->state = wd_error;
        wd->val.error_number = errno;
        return -1;
      }

    case wd_forking: {
      pid_t child = wd->val.child;
      if (child == 0) {
        // _exit skips the at-exit check, so the worker applies it here:
        // lost announcements become "write error" and the failure status,
        // which the waiting parent then passes on.
        close_output_streams();
        _exit(status);
      }
      if (child < 0) return 0;
      int wait_status;
      while (waitpid(child, &wait_status, 0) < 0) {
        if (errno != EINTR) {
          // The child was reaped elsewhere (SIGCHLD ignored, say): its work
          // may or may not have succeeded, so this counts as a failure.
          wd->val.child = -1;
          error(0, errno, _("cannot wait for child process %ld"), (long)child);
          return EXIT_FAILURE;
        }
      }
      wd->val.child = -1;
      int signal_number = wait_status & 0x7f;
      if (signal_number != 0) {
        raise(signal_number);
        // The signal is ignored or caught here; the child still failed.
        return EXIT_FAILURE;
      }
      return (wait_status >> 8) & 0xff;
    }

    case wd_error: errno = wd->val.error_number; return -1;

    default: assert(0);
  }
  return -1;
}

void savewd_finish(savewd* wd) {
  switch (wd->state) {
    case wd_fd_saved:
    case wd_fd_changed: close(wd->val.wd_fd); break;
    case wd_forking: assert(wd->val.child < 0); break;
    case wd_initial:
    case wd_error: break;
    default: assert(0);
  }
  wd->state = wd_final;
}
