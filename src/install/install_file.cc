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
#include <sys/stat.h>
#include <unistd.h>

#include "lib/alloc.h"
#include "lib/fd_helpers.h"
#include "lib/i18n.h"
#include "lib/quote.h"
#include "src/context/canonicalize.h"
#include "src/context/security_context.h"
#include "src/copy/copy_one_name.h"
#include "src/copy/copy_options.h"
#include "src/copy/same_file.h"
#include "src/install/directories.h"
#include "src/install/settings.h"

hash_table* file_modes_written_dests;

namespace {

bool set_source_times(int dir_fd, const char* dest_base, const char* dest_name,
                      const struct stat& source_status) {
  struct timespec times[2] = {source_status.st_atim, source_status.st_mtim};
  if (utimensat(dir_fd, dest_base, times, 0) != 0) {
    error(0, errno, _("cannot set timestamps for %s"), quote_name_always(dest_name));
    return false;
  }
  return true;
}

// Owner, group and mode, in that order: the mode comes last because changing
// the owner may clear set-user-id and set-group-id bits.
bool set_owner_and_mode(int dir_fd, const char* dest_base, const char* dest_name) {
  if ((new_owner != static_cast<uid_t>(-1) || new_group != static_cast<gid_t>(-1)) &&
      fchownat(dir_fd, dest_base, new_owner, new_group, AT_SYMLINK_NOFOLLOW) != 0) {
    error(0, errno, _("cannot change ownership of %s"), quote_name_always(dest_name));
    return false;
  }
  if (fchmodat(dir_fd, dest_base, file_mode, 0) != 0) {
    error(0, errno, _("cannot change permissions of %s"), quote_name_always(dest_name));
    return false;
  }
  return true;
}

int install_single_file(char* source, char* dest, const copy_options* options) {
  if (create_leading && !prepare_destination_parents(source, dest, false, options))
    return EXIT_FAILURE;
  return install_file(source, dest, AT_FDCWD, dest, options) ? EXIT_SUCCESS : EXIT_FAILURE;
}

// -D with a missing target directory: the first source creates it.
int open_created_target(const char* source, char* dest, const char* target_dir,
                        const copy_options* options) {
  if (!prepare_destination_parents(source, dest, true, options)) return -1;
  int fd = open_keeping_std_free(target_dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) error(0, errno, _("cannot open %s"), quote_name_always(dest));
  return fd;
}

int install_into_directory(char* const* operands, int n_operands, const char* target_dir,
                           int target_fd, copy_options* options) {
  file_modes_written_dests = create_written_dests();
  options->written_dests = file_modes_written_dests;

  bool ok = true;
  for (int i = 0; i < n_operands; i++) {
    const char* source = operands[i];
    char* dest_base;
    char* dest = join_names(target_dir, last_component(source), &dest_base);
    if (dest == nullptr) die_memory_exhausted();
    if (target_fd == -1 && i == 0 && create_leading)
      target_fd = open_created_target(source, dest, target_dir, options);
    // With the directory still missing the first source has said why; the
    // others fail silently.
    if (target_fd == -1 || !install_file(source, dest, target_fd, dest_base, options))
      ok = false;
    free(dest);
  }
  return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace

int run_file_modes(char* const* operands, int n_operands, const char* target_dir,
                   int target_fd, copy_options* options) {
  copied_sources = create_copied_sources();
  if (target_dir == nullptr) return install_single_file(operands[0], operands[1], options);
  return install_into_directory(operands, n_operands, target_dir, target_fd, options);
}

bool install_file(const char* source, const char* dest_name, int dir_fd,
                  const char* dest_base, const copy_options* options) {
  struct stat source_status;
  if (options->keep_times && stat(source, &source_status) != 0) {
    error(0, errno, _("cannot stat %s"), quote_name_always(source));
    return false;
  }

  // A matching installed file is kept; the attribute steps still run on it.
  bool copy_wanted =
      !compare_first || copy_is_needed(source, dir_fd, dest_base, dest_name, options);
  if (copy_wanted && !copy_operand(source, dest_name, dir_fd, dest_base, options))
    return false;

  if (strip_after_copy && !strip_installed_file(dest_name)) {
    if (unlinkat(dir_fd, dest_base, 0) != 0)
      error(EXIT_FAILURE, errno, _("cannot unlink %s"), quote_name_always(dest_name));
    return false;
  }

  // The engine applies the times to a regular source it copied; a stripped
  // file or a copy of a special file gets them here.
  if (options->keep_times && (strip_after_copy || !S_ISREG(source_status.st_mode)) &&
      !set_source_times(dir_fd, dest_base, dest_name, source_status))
    return false;

  bool ok = set_owner_and_mode(dir_fd, dest_base, dest_name);

  if (label_by_default && selinux_on) label_installed_file(dest_name);
  return ok;
}

void label_installed_file(const char* dest_name) {
  struct stat status;
  if (lstat(dest_name, &status) != 0) return;
  selabel_handle* handle = get_labeling_handle();
  if (handle == nullptr) return;

  // The file-contexts database holds absolute names only.
  char* absolute = nullptr;
  const char* key = dest_name;
  if (dest_name[0] != '/') key = absolute = canonicalize_name(dest_name);
  char* context;
  if (key == nullptr || selabel_lookup(handle, &context, key, status.st_mode) != 0) {
    if (errno != ENOENT && errno != EOPNOTSUPP && errno != ENODATA)
      error(0, errno, _("warning: %s: context lookup failed"), quote_name(dest_name));
    free(absolute);
    return;
  }
  free(absolute);
  if (lsetfilecon(dest_name, context) < 0 && errno != EOPNOTSUPP)
    error(0, errno, _("warning: %s: failed to change context to %s"), quote_name(dest_name),
          quote_n_style(1, quote_locale_marks, context));
  freecon(context);
}
