// SPDX-License-Identifier: MIT
// Replacing a destination in one step.  The new file is built where only
// this run can reach it and takes the destination's name by a rename once it
// is complete, so a program that opens or runs the destination meanwhile
// finds the old file whole, and a failure leaves it as it was.
#include "src/copy/replacement.h"

#include <errno.h>
#include <error.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "lib/alloc.h"
#include "lib/fd_helpers.h"
#include "lib/i18n.h"
#include "lib/quote.h"
#include "src/copy/backup.h"
#include "src/copy/copy_one_name.h"
#include "src/copy/copy_options.h"
#include "src/copy/file_names.h"
#include "src/copy/regular_file.h"

namespace {

// Hidden names of this run: ".install." and eight random letters.  Another
// user who guesses one only makes the creation try the next.
constexpr char hidden_prefix[] = ".install.";
constexpr size_t hidden_random = 8;
constexpr size_t hidden_size = sizeof hidden_prefix + hidden_random;
constexpr int hidden_tries = 100;

void make_hidden_name(char* name) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char noise[hidden_random];
  if (getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
    // No entropy yet: the names need only differ, not be secret.
    static unsigned long counter;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long seed = static_cast<unsigned long>(now.tv_nsec) ^
                         (static_cast<unsigned long>(getpid()) << 16) ^ (++counter << 40);
    for (unsigned char& byte : noise) {
      seed = seed * 6364136223846793005UL + 1442695040888963407UL;
      byte = static_cast<unsigned char>(seed >> 56);
    }
  }
  memcpy(name, hidden_prefix, sizeof hidden_prefix - 1);
  for (size_t i = 0; i < hidden_random; i++)
    name[sizeof hidden_prefix - 1 + i] = letters[noise[i] % (sizeof letters - 1)];
  name[hidden_size - 1] = '\0';
}

// A directory entry as getdents64 returns it.
struct linux_dirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

// What a signal must remove: the names this run has made and not yet
// placed.  Written before the handlers can see it, read only by them.
struct pending_names {
  int temp_dir_fd;
  const char* temp_name;
  int dir_fd;
  int work_dir_fd;
  const char* work_dir_name;
};
pending_names pending;
volatile sig_atomic_t pending_active;
bool handlers_installed;
constexpr int cleanup_signals[] = {SIGHUP, SIGINT, SIGPIPE, SIGTERM};

// Empties the private directory, where a strip program may have left files
// of its own.  Only system calls, no directory stream: a signal handler
// does this too.
void empty_work_dir(int work_dir_fd) {
  alignas(8) char buffer[4096];
  for (;;) {
    long n = syscall(SYS_getdents64, work_dir_fd, buffer, sizeof buffer);
    if (n <= 0) return;
    for (long at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const linux_dirent64*>(buffer + at);
      const char* name = entry->d_name;
      if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0) unlinkat(work_dir_fd, name, 0);
      at += entry->d_reclen;
    }
  }
}

// Removes the file and the private directory of this run, then dies of the
// same signal as without the handler.
void remove_pending_and_die(int signal_number) {
  if (pending_active) {
    if (pending.temp_name != nullptr) unlinkat(pending.temp_dir_fd, pending.temp_name, 0);
    if (pending.work_dir_name != nullptr) {
      empty_work_dir(pending.work_dir_fd);
      unlinkat(pending.dir_fd, pending.work_dir_name, AT_REMOVEDIR);
    }
  }
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// The handlers are installed the first time a name needs them; a signal
// that the invoker ignores stays ignored.
void install_cleanup_handlers() {
  if (handlers_installed) return;
  handlers_installed = true;
  for (int signal_number : cleanup_signals) {
    struct sigaction old_action;
    if (sigaction(signal_number, nullptr, &old_action) != 0 || old_action.sa_handler == SIG_IGN)
      continue;
    struct sigaction action = {};
    action.sa_handler = remove_pending_and_die;
    sigemptyset(&action.sa_mask);
    for (int other : cleanup_signals) sigaddset(&action.sa_mask, other);
    sigaction(signal_number, &action, nullptr);
  }
}

void watch_names(const replacement* r) {
  install_cleanup_handlers();
  pending_active = 0;
  pending.temp_dir_fd = r->temp_dir_fd;
  pending.temp_name = r->temp_name;
  pending.dir_fd = r->dir_fd;
  pending.work_dir_fd = r->work_dir_fd;
  pending.work_dir_name = r->work_dir_name;
  pending_active = 1;
}

void stop_watching() { pending_active = 0; }

// The temporary name has been used up: a signal must no longer remove
// anything by it, though the private directory may still be there.
void drop_temp_name(replacement* r) {
  bool watching = pending_active;
  pending_active = 0;
  pending.temp_name = nullptr;
  free(r->temp_name);
  r->temp_name = nullptr;
  pending_active = watching && r->work_dir_name != nullptr;
}

// The signals that would kill the run between naming a file and placing it.
void block_cleanup_signals(sigset_t* old_mask) {
  sigset_t mask;
  sigemptyset(&mask);
  for (int signal_number : cleanup_signals) sigaddset(&mask, signal_number);
  sigprocmask(SIG_BLOCK, &mask, old_mask);
}

// The message for a new file that cannot be made or placed.  A directory
// that this run may not write gets the message of what it stops: removing
// or backing up the old file, or creating the new one.
const char* unwritable_message(const replacement* r) {
  bool refused = errno == EACCES || errno == EPERM || errno == EROFS;
  if (!r->dest_existed || !refused) return _("cannot create regular file %s");
  if (r->options->backup_type != without_backups) return _("cannot backup %s");
  return _("cannot remove %s");
}

char* component_copy(const char* relname) {
  size_t length = component_length(relname);
  char* copy = static_cast<char*>(checked_alloc(length + 1));
  memcpy(copy, relname, length);
  copy[length] = '\0';
  return copy;
}

// A private directory of this run in the destination's directory: made 0700
// and checked to be that directory once opened, since its name was visible
// to others between the two calls.
bool make_work_dir(replacement* r) {
  char name[hidden_size];
  for (int tries = 0; tries < hidden_tries; tries++) {
    make_hidden_name(name);
    if (mkdirat(r->dir_fd, name, 0700) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    int fd =
        openat_keeping_std_free(r->dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status;
    if (fd < 0) continue;
    if (fstat(fd, &status) != 0 || status.st_uid != geteuid() || (status.st_mode & 077) != 0) {
      close(fd);
      continue;
    }
    r->work_dir_fd = fd;
    r->work_dir_name = checked_strdup(name);
    return true;
  }
  errno = EEXIST;
  return false;
}

// An exclusive new file under a hidden name in the destination's directory,
// for file systems without unnamed files.
int create_hidden_file(replacement* r, mode_t mode) {
  char name[hidden_size];
  for (int tries = 0; tries < hidden_tries; tries++) {
    make_hidden_name(name);
    int fd = openat_keeping_std_free(r->dir_fd, name,
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      r->temp_dir_fd = r->dir_fd;
      r->temp_name = checked_strdup(name);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

int create_new_file(replacement* r, mode_t mode) {
  if (r->in_private_dir) {
    if (!make_work_dir(r)) return -1;
    r->temp_dir_fd = r->work_dir_fd;
    r->temp_name = component_copy(r->dst_relname);
    watch_names(r);
    return openat_keeping_std_free(r->work_dir_fd, r->temp_name,
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  }
  int fd = openat_keeping_std_free(r->dir_fd, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, mode);
  // Older kernels answer EISDIR, file systems without unnamed files
  // EOPNOTSUPP.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
  fd = create_hidden_file(r, mode);
  if (fd >= 0) watch_names(r);
  return fd;
}

// Gives the unnamed new file the name under dir_fd; 0, or -1 with errno
// (EEXIST when the name is taken).
int link_unnamed_file(const replacement* r, const char* name) {
  // Every file of a run tends to get the same descriptor: its name is
  // written once, by hand, since this runs for each installed file.
  static char proc_name[32] = "/proc/self/fd/";
  static int named_fd = -1;
  if (r->fd != named_fd) {
    char digits[12];
    size_t count = 0;
    for (unsigned fd = static_cast<unsigned>(r->fd); count == 0 || fd != 0; fd /= 10)
      digits[count++] = static_cast<char>('0' + fd % 10);
    char* end = proc_name + sizeof "/proc/self/fd/" - 1;
    while (count > 0) *end++ = digits[--count];
    *end = '\0';
    named_fd = r->fd;
  }
  int result = linkat(AT_FDCWD, proc_name, r->dir_fd, name, AT_SYMLINK_FOLLOW);
  // Without /proc a privileged process can still name the descriptor.
  if (result != 0 && errno == ENOENT) result = linkat(r->fd, "", r->dir_fd, name, AT_EMPTY_PATH);
  return result;
}

// Gives the unnamed new file a hidden name in the destination's directory.
bool name_unnamed_file(replacement* r) {
  char name[hidden_size];
  for (int tries = 0; tries < hidden_tries; tries++) {
    make_hidden_name(name);
    if (link_unnamed_file(r, name) == 0) {
      r->temp_dir_fd = r->dir_fd;
      r->temp_name = checked_strdup(name);
      return true;
    }
    if (errno != EEXIST) break;
  }
  error(0, errno, unwritable_message(r), quote_name_always(r->dst_name));
  return false;
}

// Whether the hidden name still leads to the new file: another user of the
// directory may have put something else there.
bool temp_name_is_ours(const replacement* r) {
  struct stat now;
  return fstatat(r->temp_dir_fd, r->temp_name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         now.st_dev == r->status.st_dev && now.st_ino == r->status.st_ino;
}

void report_rename_failure(const replacement* r) {
  if (errno == EISDIR)
    error(0, 0, _("cannot overwrite directory %s with non-directory"),
          quote_name_always(r->dst_name));
  else
    error(0, errno, unwritable_message(r), quote_name_always(r->dst_name));
}

int exchange_names(const replacement* r) {
  return renameat2(r->temp_dir_fd, r->temp_name, r->dir_fd, r->dst_relname, RENAME_EXCHANGE);
}

// Where the file system cannot exchange two names: the old file moves to its
// backup name and the new one takes its place, so the name is free for a
// moment.
bool place_by_rename_pair(replacement* r, char** backup_name) {
  backup_outcome outcome =
      move_to_backup(-1, nullptr, r->dst_name, r->dir_fd, r->dst_relname, r->options, backup_name);
  if (outcome == backup_failed) return false;
  if (renameat(r->temp_dir_fd, r->temp_name, r->dir_fd, r->dst_relname) == 0) return true;
  report_rename_failure(r);
  if (*backup_name != nullptr &&
      !restore_backup(*backup_name, r->dst_name, r->dir_fd, r->dst_relname))
    return false;
  free(*backup_name);
  *backup_name = nullptr;
  return false;
}

// With a backup the destination's name never goes missing: the new file and
// the old one exchange names, then the old one moves on to its backup name.
// A backup that cannot be made exchanges them back.
bool place_with_backup(replacement* r, char** backup_name) {
  if (backup_would_destroy_source(r->src_name, &r->src_status, r->dst_name, r->dir_fd,
                                  r->dst_relname, r->options))
    return false;
  if (exchange_names(r) != 0) {
    if (errno == ENOENT) {
      // Nothing is at the name now: there is nothing to back up.
      if (renameat(r->temp_dir_fd, r->temp_name, r->dir_fd, r->dst_relname) == 0) return true;
      report_rename_failure(r);
      return false;
    }
    if (errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS)
      return place_by_rename_pair(r, backup_name);
    report_rename_failure(r);
    return false;
  }

  struct stat old_status;
  if (fstatat(r->temp_dir_fd, r->temp_name, &old_status, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(old_status.st_mode)) {
    // A directory took the name after it was examined.
    (void)exchange_names(r);
    errno = EISDIR;
    report_rename_failure(r);
    return false;
  }
  backup_outcome outcome = move_to_backup(r->temp_dir_fd, r->temp_name, r->dst_name, r->dir_fd,
                                          r->dst_relname, r->options, backup_name);
  if (outcome == backup_failed) {
    (void)exchange_names(r);
    return false;
  }
  // The old file is gone from the temporary name either way; what is left
  // there is not ours to remove.
  drop_temp_name(r);
  return true;
}

void announce_placement(const replacement* r, const char* backup_name) {
  const copy_options* options = r->options;
  if (!options->announce && !options->report_copy_method) return;
  if (options->announce) {
    if (r->dest_existed && options->backup_type == without_backups)
      printf(_("removed %s\n"), quote_name_always(r->dst_name));
    announce_copy(r->src_name, r->dst_name, backup_name);
  }
  if (options->report_copy_method && !options->hard_link && !options->symbolic_link &&
      options->copy_data)
    print_copy_method_report();
}

}  // namespace

void init_replacement(replacement* r) {
  // Field by field: this runs once per installed file, and the rest is
  // filled before it is read.
  r->in_private_dir = false;
  r->mode_applied_later = false;
  r->dest_existed = false;
  r->fd = -1;
  r->temp_dir_fd = -1;
  r->temp_name = nullptr;
  r->work_dir_fd = -1;
  r->work_dir_name = nullptr;
}

bool begin_replacement(replacement* r, mode_t mode) {
  r->fd = create_new_file(r, mode);
  if (r->fd >= 0 && fstat(r->fd, &r->status) == 0) return true;
  error(0, errno, unwritable_message(r), quote_name_always(r->dst_name));
  return false;
}

bool close_replacement(replacement* r) {
  int fd = r->fd;
  r->fd = -1;
  if (close(fd) == 0) return true;
  error(0, errno, _("failed to close %s"), quote_name_always(r->dst_name));
  return false;
}

int reopen_replacement(replacement* r) {
  int fd = openat_keeping_std_free(r->temp_dir_fd, r->temp_name,
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat status;
  if (fstat(fd, &status) != 0) {
    close_keeping_errno(fd);
    return -1;
  }
  if (!S_ISREG(status.st_mode) || status.st_uid != geteuid()) {
    close(fd);
    errno = EPERM;
    return -1;
  }
  r->fd = fd;
  r->status = status;
  return 0;
}

namespace {

// The new file has taken the destination's name.
void after_placement(replacement* r, const char* backup_name) {
  announce_placement(r, backup_name);
  if (r->options->written_dests != nullptr)
    record_written_dest(r->options->written_dests, r->dst_relname, &r->status);
}

// A name that was free when it was examined simply takes the unnamed file:
// there is nothing to replace.  True when that was done, with *ok telling
// whether the file was then closed; false when the name is taken now.
bool place_at_free_name(replacement* r, bool* ok) {
  if (r->temp_name != nullptr || r->dest_existed || link_unnamed_file(r, r->dst_relname) != 0)
    return false;
  *ok = close_replacement(r);
  if (*ok) {
    after_placement(r, nullptr);
    return true;
  }
  // Its last writes may be lost: the name goes free again.
  struct stat now;
  if (fstatat(r->dir_fd, r->dst_relname, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      now.st_dev == r->status.st_dev && now.st_ino == r->status.st_ino)
    unlinkat(r->dir_fd, r->dst_relname, 0);
  return true;
}

// The destination's name is taken: the new file gets a name of its own
// first and then takes the destination's by a rename.
[[gnu::noinline]] bool place_over_old_file(replacement* r) {
  bool named = r->temp_name != nullptr;
  // From naming the file to placing it, a signal would leave the name behind.
  sigset_t old_mask;
  if (!named) block_cleanup_signals(&old_mask);
  bool ok = (named || name_unnamed_file(r)) && (r->fd < 0 || close_replacement(r));
  char* backup_name = nullptr;
  if (ok) {
    if (r->options->backup_type != without_backups) {
      ok = place_with_backup(r, &backup_name);
    } else if (renameat(r->temp_dir_fd, r->temp_name, r->dir_fd, r->dst_relname) != 0) {
      report_rename_failure(r);
      ok = false;
    }
  }
  if (ok) drop_temp_name(r);
  if (!named) sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  if (ok) after_placement(r, backup_name);
  free(backup_name);
  return ok;
}

}  // namespace

bool place_replacement(replacement* r) {
  bool placed_ok;
  if (place_at_free_name(r, &placed_ok)) return placed_ok;
  return place_over_old_file(r);
}

void release_replacement(replacement* r) {
  if (r->fd >= 0) close_keeping_errno(r->fd);
  r->fd = -1;
  int saved_errno = errno;
  if (r->temp_name != nullptr && temp_name_is_ours(r)) unlinkat(r->temp_dir_fd, r->temp_name, 0);
  if (r->work_dir_fd >= 0) {
    empty_work_dir(r->work_dir_fd);
    unlinkat(r->dir_fd, r->work_dir_name, AT_REMOVEDIR);
    close(r->work_dir_fd);
  }
  stop_watching();
  free(r->temp_name);
  free(r->work_dir_name);
  r->temp_name = nullptr;
  r->work_dir_name = nullptr;
  r->work_dir_fd = -1;
  errno = saved_errno;
}
