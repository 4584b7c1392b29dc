// SPDX-License-Identifier: MIT
// Creating directories for -d and -D.  A name is walked one component at a
// time: each missing component is made with mkdir next to the directory
// entered just before, then entered, so that no lookup ever goes through a
// directory another process could swap in behind a longer path.  The
// working directory is saved and restored around the walk.
#include "src/install/directories.h"

#include <errno.h>
#include <error.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/alloc.h"
#include "lib/fd_helpers.h"
#include "lib/format.h"
#include "lib/i18n.h"
#include "lib/quote.h"
#include "lib/savewd.h"
#include "src/context/canonicalize.h"
#include "src/context/security_context.h"
#include "src/copy/copy_options.h"
#include "src/copy/file_names.h"
#include "src/install/settings.h"

namespace {

void announce_directory(const char* name) {
  print_with_program_prefix(stdout, _("creating directory %s"), quote_name_always(name));
}

// Changes into the component that ends at *end (the character there is
// replaced by the terminator meanwhile).
int enter_component(savewd* wd, char* component, char* end, bool made) {
  char saved = *end;
  *end = '\0';
  int result = savewd_chdir(wd, component, made ? chdir_no_follow : 0, nullptr);
  *end = saved;
  return result;
}

bool is_component(const char* start, const char* end, const char* text) {
  std::size_t length = static_cast<std::size_t>(end - start);
  return strlen(text) == length && memcmp(start, text, length) == 0;
}

// The last step of a -d operand: give the final directory the database
// type for its name.  leaf is the final directory as the walk left it: relative to the
// directory the walk ended in, or the whole name when that is one absolute
// component (the walk then entered nothing).  inside_leaf says the process
// has entered the directory itself.
void relabel_final_directory(const char* name, const char* leaf, bool inside_leaf,
                             const copy_options* options) {
  if (!options->label_handle) return;
  char* absolute = canonicalize_name(inside_leaf ? "." : leaf);
  if (!absolute || relabel_file(options->label_handle, absolute) != 0) {
    if (!is_ignorable_context_error(errno))
      error(0, errno, _("failed to restore context for %s"), quote_name_always(name));
  }
  free(absolute);
}

// The mode change of a directory held only by an O_PATH descriptor, which
// fchmod refuses: through the working directory when the walk is inside it,
// else through the descriptor's own name in /proc, which leads to the very
// directory that was opened.
int chmod_path_descriptor(int fd, bool is_cwd, mode_t mode) {
  if (is_cwd) return chmod(".", mode);
  char name[sizeof "/proc/self/fd/" + 3 * sizeof(int)];
  snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
  return chmod(name, mode);
}

// Gives the directory open in fd (path_only: an O_PATH descriptor; is_cwd:
// of the working directory) the requested owner, group and mode.  False with
// errno when a step fails.
bool fix_directory_at(int fd, bool path_only, bool is_cwd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }

  mode_t changed = 0;
  if ((new_owner != static_cast<uid_t>(-1) && new_owner != st.st_uid) ||
      (new_group != static_cast<gid_t>(-1) && new_group != st.st_gid)) {
    if (fchownat(fd, "", new_owner, new_group, AT_EMPTY_PATH) != 0) return false;
    // A change of owner may have cleared the set-id bits of an executable.
    if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) changed = st.st_mode & (S_ISUID | S_ISGID);
  }
  if (((new_dir_mode ^ st.st_mode) | changed) & new_dir_mode_bits) {
    mode_t mode = (st.st_mode & ~new_dir_mode_bits & 07777) | new_dir_mode;
    if ((path_only ? chmod_path_descriptor(fd, is_cwd, mode) : fchmod(fd, mode)) != 0) return false;
  }
  return true;
}

// Gives the final directory of a -d operand the requested owner, group and
// mode; fd is its descriptor, or -1 once the walk is inside it.  Every step
// acts on a descriptor: a name looked up once per step could lead to another
// file each time.  What is fixed must be the directory examined before
// (expected).  False with errno when a step fails.
bool fix_directory(int fd, const struct stat* expected) {
  bool inside = fd < 0;
  if (inside) {
    fd = open_keeping_std_free(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
  }
  struct stat st;
  bool fixed = fstat(fd, &st) == 0;
  if (fixed && (st.st_dev != expected->st_dev || st.st_ino != expected->st_ino)) {
    // Another directory was put at the name since it was examined.
    errno = EPERM;
    fixed = false;
  }
  if (fixed) fixed = fix_directory_at(fd, inside, inside);
  if (inside) close_keeping_errno(fd);
  return fixed;
}

// Whether a final symbolic link owned by link_owner may be followed to a
// directory owned by target_owner for its owner and mode: only when this
// user made the link, or the directory's own owner did.  Anyone else's
// link in a directory they can write to could point anywhere.
bool may_follow_link(uid_t link_owner, uid_t target_owner) {
  return link_owner == geteuid() || link_owner == target_owner;
}

// Fixes the directory that the symbolic link open in link_fd (O_PATH) leads
// to, following exactly that link: its text is read from the descriptor
// and resolved from the link's own directory.  leaf_name is the link's name
// in the working directory.  0, or an error number.
int fix_through_link(int link_fd, const char* leaf_name, uid_t link_owner) {
  char text[PATH_MAX];
  ssize_t length = readlinkat(link_fd, "", text, sizeof text);
  if (length < 0) return errno;
  if (static_cast<size_t>(length) == sizeof text) return ENAMETOOLONG;
  text[length] = '\0';
  // The leaf holds a slash only when it is one absolute component.
  const char* link_dir = strchr(leaf_name, '/') ? "/" : ".";
  int dir_fd = open_keeping_std_free(link_dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return errno;
  int fd = openat_keeping_std_free(dir_fd, text, O_PATH | O_DIRECTORY | O_CLOEXEC);
  int e = fd < 0 ? errno : 0;
  close(dir_fd);
  if (e != 0) return e;
  struct stat target;
  if (fstat(fd, &target) != 0)
    e = errno;
  else if (!may_follow_link(link_owner, target.st_uid))
    e = EPERM;
  else if (!fix_directory_at(fd, true, false))
    e = errno;
  close(fd);
  return e;
}

// Opens the final directory of a -d operand, leaf_name (no trailing slash:
// with one, the kernel follows a final symbolic link even under O_NOFOLLOW),
// and gives it the requested owner, group and mode.  made says this call
// created it.  *inside_leaf tells whether the process has entered it.  0,
// -2 in the parent of a worker, or the error number of the failed step.
int fix_final_directory(savewd* wd, const char* leaf_name, bool made, bool* inside_leaf) {
  *inside_leaf = false;
  // What is at the name now, not followed: for a new directory this is the
  // one mkdir made, which must be this user's.
  struct stat examined;
  int link_fd = open_keeping_std_free(leaf_name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (link_fd < 0) return errno;
  int e = fstat(link_fd, &examined) == 0 ? 0 : errno;
  if (e == 0 && made && (!S_ISDIR(examined.st_mode) || examined.st_uid != geteuid()))
    e = EPERM;
  else if (e == 0 && S_ISLNK(examined.st_mode))
    e = fix_through_link(link_fd, leaf_name, examined.st_uid);
  else if (e == 0)
    e = -1;  // a directory, or another file that the open below refuses
  close(link_fd);
  if (e != -1) return e;

  int open_result[2] = {-1, 0};
  int r = savewd_chdir(wd, leaf_name, chdir_skip_if_opened | chdir_no_follow, open_result);
  if (r == -2) return -2;
  int fd = open_result[0];
  *inside_leaf = r == 0 && fd < 0;
  if (r != 0 && fd < 0) return errno;
  e = fix_directory(fd, &examined) ? 0 : errno;
  if (fd >= 0 && close(fd) != 0 && e == 0) e = errno;
  return e;
}

}  // namespace

int create_ancestor_directory(const char* prefix_name, const char* component,
                              const copy_options* options) {
  if (options->label_handle &&
      set_default_creation_context(options->label_handle, component, S_IFDIR) != 0 &&
      !is_ignorable_context_error(errno))
    error(0, errno, _("failed to set default creation context for %s"),
          quote_name_always(prefix_name));
  int result = mkdir(component, 0755);
  if (result == 0 && options->announce) announce_directory(prefix_name);
  return result;
}

std::ptrdiff_t create_missing_ancestors(char* name, savewd* wd, const copy_options* options) {
  if (*name == '\0') return 0;
  bool made = false;
  int mkdir_errno = 0;
  char* component = name;
  char* p = name;
  while (*p == '/') ++p;  // an absolute name is walked from the root
  for (;;) {
    char* end = p;
    while (*end && *end != '/') ++end;
    char* next = end;
    while (*next == '/') ++next;
    if (*next == '\0') break;  // the last component is not the walk's

    if (is_component(component, end, ".")) {
      component = p = next;
      continue;
    }
    if (is_component(component, end, "..")) {
      made = false;
      mkdir_errno = 0;
    } else {
      char saved = *end;
      *end = '\0';
      if (create_ancestor_directory(name, component, options) == 0) {
        made = true;
        mkdir_errno = 0;
      } else {
        mkdir_errno = errno;
      }
      *end = saved;
    }
    int result = enter_component(wd, component, end, made);
    if (result != 0) {
      // Report why the component could not be made rather than that it
      // could not be entered afterwards.
      if (mkdir_errno != 0 && errno == ENOENT) errno = mkdir_errno;
      return result;
    }
    component = p = next;
  }
  return component - name;
}

int make_directory_chain(char* name, savewd* wd, const copy_options* options) {
  if (name[0] != '/' && wd->state == wd_error && wd->val.error_number != 0) {
    error(0, wd->val.error_number, _("cannot create directory %s"), quote_locale(name));
    return 1;
  }
  std::ptrdiff_t offset = create_missing_ancestors(name, wd, options);
  if (offset == -1) {
    error(0, errno, _("cannot create directory %s"), quote_locale(name));
    return 1;
  }
  // The worker does the rest, the context step included.
  if (offset == -2) return 0;

  char* leaf = name + offset;
  bool keep_owner = new_owner == static_cast<uid_t>(-1) && new_group == static_cast<gid_t>(-1);
  mode_t special = (new_dir_mode_bits & (S_ISUID | S_ISGID)) | (new_dir_mode & S_ISVTX);
  // Until the owner and mode are fixed, nobody else may use the directory.
  mode_t creation_mode = !keep_owner ? new_dir_mode & ~mode_t{077}
                         : special   ? new_dir_mode & ~mode_t{022}
                                     : new_dir_mode;
  int mkdir_errno = 0;
  bool made = false;
  if (mkdir(leaf, creation_mode) == 0) {
    made = true;
    if (options->announce) announce_directory(name);
    if (keep_owner && !special && !(new_dir_mode & new_dir_mode_bits & 0777)) {
      relabel_final_directory(name, leaf, false, options);
      return 0;
    }
  } else {
    mkdir_errno = errno;
  }

  char* leaf_name = checked_strdup(leaf);
  leaf_name[component_length(leaf_name)] = '\0';
  bool inside_leaf;
  int e = fix_final_directory(wd, leaf_name, made, &inside_leaf);
  free(leaf_name);
  if (e == -2) return 0;
  if (e != 0) {
    if (mkdir_errno == ENOENT || (mkdir_errno != 0 && (e == ENOTDIR || e == ENOENT)))
      error(0, mkdir_errno, _("cannot create directory %s"), quote_locale(name));
    else if (!keep_owner)
      error(0, e, _("cannot change owner and permissions of %s"), quote_locale(name));
    else
      error(0, e, _("cannot change permissions of %s"), quote_locale(name));
    return 1;
  }
  relabel_final_directory(name, leaf, inside_leaf, options);
  return 0;
}

int run_directory_mode(char* const* operands, int n_operands, const copy_options* options) {
  savewd wd;
  savewd_init(&wd);
  int status = 0;
  auto make = [&](int i) {
    int s = make_directory_chain(operands[i], &wd, options);
    if (s > status) status = s;
  };

  // Only relative operands need the starting directory back; after the last
  // of them nothing has to be restored.
  int last_relative = -1;
  for (int i = 0; i < n_operands; ++i)
    if (operands[i][0] != '/') last_relative = i;

  if (last_relative <= 0) {
    savewd_finish(&wd);
    for (int i = 0; i < n_operands; ++i) make(i);
    return status;
  }
  for (int i = 0; i < last_relative; ++i) {
    // A worker forked for an earlier operand goes on with this one.
    if (!(wd.state == wd_forking && wd.val.child > 0)) make(i);
    if (operands[i + 1][0] != '/') {
      int s = savewd_restore(&wd, status);
      if (s > status) status = s;
    }
  }
  // A failed restore leaves the record in wd_error, which holds nothing to
  // release and is what makes the remaining relative operand fail: finishing
  // it would let that operand be made wherever the last walk left the process.
  if (wd.state != wd_error) savewd_finish(&wd);
  for (int i = last_relative; i < n_operands; ++i) make(i);
  return status;
}

namespace {

// The directory the walk ended in, for every later step to work under: a name
// resolved again could lead elsewhere by then.  -1 when it cannot be opened;
// the caller then resolves the name itself.
int open_walk_end() { return open_keeping_std_free(".", O_PATH | O_DIRECTORY | O_CLOEXEC); }

}  // namespace

bool prepare_destination_parents(const char* source, char* dest, bool always_save,
                                 const copy_options* options, int* dir_fd) {
  *dir_fd = -1;
  savewd wd;
  // The strip program is looked up through PATH, which may hold relative
  // entries, and may itself be a relative name: then the starting directory
  // is needed again.
  if (!always_save && !strip_after_copy && source[0] == '/' && dest[0] == '/') {
    // Every later name is absolute: there is no need to come back.
    wd.state = wd_final;
    if (create_missing_ancestors(dest, &wd, options) == -1) {
      error(0, errno, _("cannot create directory %s"), quote_name_always(dest));
      return false;
    }
    *dir_fd = open_walk_end();
    return true;
  }
  savewd_init(&wd);
  std::ptrdiff_t walked = create_missing_ancestors(dest, &wd, options);
  if (walked == -1) {
    error(0, errno, _("cannot create directory %s"), quote_name_always(dest));
    (void)savewd_restore(&wd, 1);
    savewd_finish(&wd);
    return false;
  }
  // In the parent of a worker the walk happened elsewhere.
  if (walked >= 0) *dir_fd = open_walk_end();
  int s = savewd_restore(&wd, 0);
  int restore_errno = errno;
  savewd_finish(&wd);
  if (s == 0) return true;
  if (*dir_fd >= 0) close(*dir_fd);
  *dir_fd = -1;
  if (s > 0) return false;  // the worker has reported
  error(0, restore_errno, _("cannot create directory %s"), quote_name_always(dest));
  return false;
}
