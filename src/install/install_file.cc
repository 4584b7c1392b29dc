// SPDX-License-Identifier: MIT
// The file modes of install: one SOURCE under the name DEST, or every SOURCE
// into one target directory.  Each file goes through the same pipeline:
// optional comparison, the copy, optional strip, timestamps, owner and group,
// permission bits, and the default security context.
#include "src/install/install_file.h"

#include <errno.h>
#include <error.h>
#include <fcntl.h>
#include <selinux/label.h>
#include <selinux/selinux.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/alloc.h"
#include "lib/fd_helpers.h"
#include "lib/i18n.h"
#include "lib/permissions.h"
#include "lib/quote.h"
#include "src/context/canonicalize.h"
#include "src/context/security_context.h"
#include "src/copy/copy_one_name.h"
#include "src/copy/copy_options.h"
#include "src/copy/file_names.h"
#include "src/copy/replacement.h"
#include "src/copy/same_file.h"
#include "src/install/compare.h"
#include "src/install/directories.h"
#include "src/install/settings.h"
#include "src/install/strip.h"

hash_table* file_modes_written_dests;

namespace {

// The final attributes go through the descriptor of the file this run
// installed: its name may lead somewhere else by now, for instance to a
// symbolic link that another user of the directory put in its place.
bool set_source_times(int fd, const char* dest_name, const struct stat& source_status) {
  struct timespec times[2] = {source_status.st_atim, source_status.st_mtim};
  if (futimens(fd, times) != 0) {
    error(0, errno, _("cannot set timestamps for %s"), quote_name_always(dest_name));
    return false;
  }
  return true;
}

bool owner_change_wanted() {
  return new_owner != static_cast<uid_t>(-1) || new_group != static_cast<gid_t>(-1);
}

// Owner, group and mode, in that order: the mode comes last because changing
// the owner may clear set-user-id and set-group-id bits.
// A new file gets its mode as an access ACL, which drops the entries it
// inherited from a default ACL; a kept file only has its bits changed.
bool set_owner_and_mode(int fd, const char* dest_name, bool new_file) {
  if (owner_change_wanted() && fchown(fd, new_owner, new_group) != 0) {
    error(0, errno, _("cannot change ownership of %s"), quote_name_always(dest_name));
    return false;
  }
  if ((new_file ? apply_permissions(fd, file_mode) : fchmod(fd, file_mode)) != 0) {
    error(0, errno, _("cannot change permissions of %s"), quote_name_always(dest_name));
    return false;
  }
  return true;
}

// The message of the first attribute step, for a file that none of them may
// touch.
const char* first_attribute_message(bool set_times) {
  if (set_times) return _("cannot set timestamps for %s");
  if (owner_change_wanted()) return _("cannot change ownership of %s");
  return _("cannot change permissions of %s");
}

// Strips the new file in its private directory.  The program works on it
// by name, so a copy whose last writes failed to reach it is as good as a
// failed strip, and what the program leaves at the name gets the attributes
// only when it is a regular file of this process's user.
bool strip_new_file(replacement& r, const char* dest_name, bool set_times) {
  if (!close_replacement(&r) || !strip_installed_file(r.work_dir_fd, r.temp_name)) return false;
  if (reopen_replacement(&r) == 0) return true;
  error(0, errno, first_attribute_message(set_times), quote_name_always(dest_name));
  return false;
}

// The attribute steps, on the file open in fd, whose type is in mode.  A
// failure to label is only a warning.
bool finish_file(int fd, mode_t mode, const char* dest_name, const struct stat& source_status,
                 bool set_times, bool new_file) {
  if (set_times && !set_source_times(fd, dest_name, source_status)) return false;
  bool ok = set_owner_and_mode(fd, dest_name, new_file);
  if (ok && label_by_default && selinux_on) label_installed_file(fd, mode, dest_name);
  return ok;
}

// A destination that cannot be resolved: the source's own problem comes
// first, as it would in the copy; otherwise the one of the destination.
void report_unresolved_directory(const char* source, const char* dest,
                                 const copy_options* options) {
  int dest_errno = errno;
  struct stat source_status;
  if (!examine_copy_source(source, options, &source_status)) return;
  if (dest_errno == ENOENT)
    error(0, ENOENT, _("cannot create regular file %s"), quote_name_always(dest));
  else
    error(0, dest_errno, _("cannot stat %s"), quote_name_always(dest));
}

// Resolves DEST's directory once, so that no later step of this file can be
// sent elsewhere by a directory swapped in on the way.  A symbolic link that
// is part of the directory's name when the run starts is followed.
bool resolve_dest_directory(const char* source, const char* dest, const copy_options* options,
                            int* dir_fd) {
  if (last_component(dest) == dest) {
    *dir_fd = AT_FDCWD;
    return true;
  }
  char* dir = dir_name(dest);
  *dir_fd = open_keeping_std_free(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
  int saved_errno = errno;
  free(dir);
  if (*dir_fd >= 0) return true;
  errno = saved_errno;
  report_unresolved_directory(source, dest, options);
  return false;
}

int install_single_file(char* source, char* dest, const copy_options* options) {
  int dir_fd = -1;
  if (create_leading && !prepare_destination_parents(source, dest, false, options, &dir_fd))
    return EXIT_FAILURE;
  if (dir_fd == -1 && !resolve_dest_directory(source, dest, options, &dir_fd)) return EXIT_FAILURE;
  bool ok = install_file(source, dest, dir_fd, last_component(dest), options);
  if (dir_fd >= 0) close(dir_fd);
  return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}

// -D with a missing target directory: the first source creates it, and the
// walk hands over the directory it made.
int open_created_target(const char* source, char* dest, const char* target_dir,
                        const copy_options* options) {
  int fd;
  if (!prepare_destination_parents(source, dest, true, options, &fd)) return -1;
  if (fd >= 0) return fd;
  fd = open_keeping_std_free(target_dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) error(0, errno, _("cannot open %s"), quote_name_always(dest));
  return fd;
}

int install_into_directory(char* const* operands, int n_operands, const char* target_dir,
                           int target_fd, copy_options* options) {
  file_modes_written_dests = create_written_dests(static_cast<std::size_t>(n_operands));
  options->written_dests = file_modes_written_dests;

  bool ok = true;
  // The target directory's part of every destination name is joined once,
  // and each name is built behind it in one buffer kept for the run: a build
  // may install thousands of files in one call.
  char* prefix = join_names(target_dir, "", nullptr);
  if (prefix == nullptr) die_memory_exhausted();
  std::size_t prefix_len = strlen(prefix);
  char* dest = prefix;
  std::size_t dest_size = prefix_len + 1;
  for (int i = 0; i < n_operands; i++) {
    const char* source = operands[i];
    const char* base = last_component(source);
    std::size_t base_size = strlen(base) + 1;
    if (prefix_len + base_size > dest_size) {
      dest_size = 2 * (prefix_len + base_size);
      char* larger = static_cast<char*>(checked_alloc(dest_size));
      memcpy(larger, dest, prefix_len);
      free(dest);
      dest = larger;
    }
    char* dest_base = dest + prefix_len;
    memcpy(dest_base, base, base_size);
    if (target_fd == -1 && i == 0 && create_leading)
      target_fd = open_created_target(source, dest, target_dir, options);
    // With the directory still missing the first source has said why; the
    // others fail silently.
    if (target_fd == -1 || !install_file(source, dest, target_fd, dest_base, options)) ok = false;
  }
  free(dest);
  return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}

// A matching file that -C keeps counts as written by this run: a later
// source with the same name must not silently replace it.
void record_kept_file(const char* dest_base, const struct stat& status,
                      const copy_options* options) {
  if (options->written_dests != nullptr)
    record_written_dest(options->written_dests, dest_base, &status);
}

// -C found a matching file open in fd: it keeps its data, and the attribute
// steps still run on it.
bool finish_kept_file(int fd, const struct stat& status, const char* dest_name,
                      const char* dest_base, const struct stat& source_status,
                      const copy_options* options) {
  record_kept_file(dest_base, status, options);
  bool ok = finish_file(fd, status.st_mode, dest_name, source_status, false, false);
  if (close(fd) == 0) return ok;
  error(0, errno, _("failed to close %s"), quote_name_always(dest_name));
  return false;
}

}  // namespace

int run_file_modes(char* const* operands, int n_operands, const char* target_dir, int target_fd,
                   copy_options* options) {
  copied_sources = create_copied_sources();
  if (target_dir == nullptr) return install_single_file(operands[0], operands[1], options);
  return install_into_directory(operands, n_operands, target_dir, target_fd, options);
}

bool install_file(const char* source, const char* dest_name, int dir_fd, const char* dest_base,
                  const copy_options* options) {
  // Read only with keep_times, which fills it.
  struct stat source_status;
  source_status.st_mode = 0;
  if (options->keep_times && stat(source, &source_status) != 0) {
    error(0, errno, _("cannot stat %s"), quote_name_always(source));
    return false;
  }

  int kept_fd;
  struct stat kept_status;
  if (compare_first &&
      !copy_is_needed(source, dir_fd, dest_base, dest_name, options, &kept_fd, &kept_status))
    return finish_kept_file(kept_fd, kept_status, dest_name, dest_base, source_status, options);

  // The engine applies the times to a regular source it copied; a stripped
  // file or a copy of a special file gets them here.
  bool set_times = options->keep_times && (strip_after_copy || !S_ISREG(source_status.st_mode));
  // The new file replaces DEST only once every step has succeeded.
  replacement r;
  init_replacement(&r);
  r.in_private_dir = strip_after_copy;
  r.mode_applied_later = true;
  bool ok = copy_operand(source, dest_name, dir_fd, dest_base, options, &r) &&
            (!strip_after_copy || strip_new_file(r, dest_name, set_times)) &&
            finish_file(r.fd, r.status.st_mode, dest_name, source_status, set_times, true) &&
            place_replacement(&r);
  end_replacement(&r);
  return ok;
}

void label_installed_file(int fd, mode_t mode, const char* dest_name) {
  selabel_handle* handle = get_labeling_handle();
  if (handle == nullptr) return;

  // The file-contexts database holds absolute names only.
  char* absolute = nullptr;
  const char* key = dest_name;
  if (dest_name[0] != '/') key = absolute = canonicalize_name(dest_name);
  char* context;
  if (key == nullptr || selabel_lookup(handle, &context, key, static_cast<int>(mode)) != 0) {
    if (errno != ENOENT && errno != EOPNOTSUPP && errno != ENODATA)
      error(0, errno, _("warning: %s: context lookup failed"), quote_name(dest_name));
    free(absolute);
    return;
  }
  free(absolute);
  if (fsetfilecon(fd, context) < 0 && errno != EOPNOTSUPP)
    error(0, errno, _("warning: %s: failed to change context to %s"), quote_name(dest_name),
          quote_n_style(1, quote_locale_marks, context));
  freecon(context);
}
