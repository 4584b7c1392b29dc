// SPDX-License-Identifier: MIT
// The security-context operations over libselinux: the labeling handle,
// the process's file-creation context and the relabeling of existing files.
// Every temporary context, context object, name and descriptor is held by a
// small owner whose release keeps errno, so a failure's error number reaches
// the caller whatever is released on the way out.
#include "src/context/security_context.h"

#include <errno.h>
#include <error.h>
#include <fcntl.h>
#include <selinux/context.h>
#include <selinux/label.h>
#include <selinux/selinux.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/alloc.h"
#include "lib/fd_helpers.h"
#include "lib/i18n.h"
#include "lib/quote.h"
#include "src/context/canonicalize.h"
// The copy engine's record: set_copy_creation_context takes its context
// options from it, so this one function depends on the engine.
#include "src/copy/copy_options.h"
#include "src/copy/file_names.h"

namespace {

selabel_handle* labeling_handle;
bool labeling_handle_attempted;

// A context text from libselinux.
struct held_context {
  char* text = nullptr;
  held_context() = default;
  held_context(const held_context&) = delete;
  held_context& operator=(const held_context&) = delete;
  ~held_context() {
    int saved = errno;
    freecon(text);
    errno = saved;
  }
};

// A parsed context object.
struct held_context_object {
  context_t object = nullptr;
  held_context_object() = default;
  held_context_object(const held_context_object&) = delete;
  held_context_object& operator=(const held_context_object&) = delete;
  ~held_context_object() {
    int saved = errno;
    if (object) context_free(object);
    errno = saved;
  }
};

struct held_name {
  char* text = nullptr;
  held_name() = default;
  held_name(const held_name&) = delete;
  held_name& operator=(const held_name&) = delete;
  ~held_name() {
    int saved = errno;
    free(text);
    errno = saved;
  }
};

struct held_descriptor {
  int fd = -1;
  held_descriptor() = default;
  held_descriptor(const held_descriptor&) = delete;
  held_descriptor& operator=(const held_descriptor&) = delete;
  ~held_descriptor() {
    if (fd >= 0) close_keeping_errno(fd);
  }
};

// A database lookup, with "no entry for the name" reported as "no context".
int lookup_database_context(selabel_handle* handle, char** context, const char* name, mode_t mode) {
  if (selabel_lookup(handle, context, name, static_cast<int>(mode)) == 0) return 0;
  if (errno == ENOENT) errno = ENODATA;
  return -1;
}

// The text of current with its type replaced by the type of typed; null
// with errno on failure.  The text belongs to *result.
const char* context_with_type_of(const char* current, const char* typed,
                                 held_context_object* result) {
  held_context_object type_source;
  type_source.object = context_new(typed);
  result->object = context_new(current);
  if (!type_source.object || !result->object) return nullptr;
  const char* type = context_type_get(type_source.object);
  if (!type || context_type_set(result->object, type) != 0) return nullptr;
  return context_str(result->object);
}

}  // namespace

bool is_ignorable_context_error(int error_number) {
  return error_number == EOPNOTSUPP || error_number == ENODATA;
}

selabel_handle* get_labeling_handle() {
  if (!labeling_handle_attempted) {
    labeling_handle_attempted = true;
    labeling_handle = selabel_open(SELABEL_CTX_FILE, nullptr, 0);
    if (!labeling_handle) error(0, errno, "%s", _("warning: security labeling handle failed"));
  }
  return labeling_handle;
}

void restore_default_creation_context() {
  if (setfscreatecon(nullptr) != 0)
    error(EXIT_FAILURE, errno, "%s", _("failed to restore the default file creation context"));
}

int filter_context_result(int result, char** context) {
  if (result == 0) {
    // An empty context is no context; it is released so callers that see
    // a failure have nothing to free.
    freecon(*context);
    *context = nullptr;
    errno = EOPNOTSUPP;
    return -1;
  }
  if (result == 10 && *context && strcmp(*context, "unlabeled") == 0) {
    freecon(*context);
    *context = nullptr;
    errno = ENODATA;
    return -1;
  }
  return result;
}

int get_file_context(const char* name, char** context) {
  *context = nullptr;
  return filter_context_result(getfilecon(name, context), context);
}

// A creation context left over from the previous object would label the
// next one; when no context can be prepared for it, the policy's default
// (a null creation context) applies instead.
static void reset_creation_context_keeping_errno() {
  int saved = errno;
  (void)setfscreatecon(nullptr);
  errno = saved;
}

static int prepare_default_creation_context(selabel_handle* handle, const char* name, mode_t mode) {
  held_name absolute;
  if (name[0] != '/') {
    absolute.text = canonicalize_name(name);
    if (!absolute.text) return -1;
    name = absolute.text;
  }

  held_context database;
  if (lookup_database_context(handle, &database.text, name, mode) != 0) return -1;

  // The context the kernel would give a new object here, from the process's
  // context and its parent directory's.
  held_name parent;
  parent.text = dir_name(name);
  held_context process;
  held_context directory;
  held_context computed;
  if (getcon(&process.text) != 0) return -1;
  if (filter_context_result(getfilecon(parent.text, &directory.text), &directory.text) < 0)
    return -1;
  errno = 0;
  security_class_t object_class = mode_to_security_class(mode);
  if (object_class == 0) {
    if (errno == 0) errno = EINVAL;
    return -1;
  }
  if (security_compute_create(process.text, directory.text, object_class, &computed.text) != 0)
    return -1;

  held_context_object result;
  const char* text = context_with_type_of(computed.text, database.text, &result);
  if (!text) return -1;
  return setfscreatecon(text);
}

int set_default_creation_context(selabel_handle* handle, const char* name, mode_t mode) {
  int result = prepare_default_creation_context(handle, name, mode);
  if (result != 0) reset_creation_context_keeping_errno();
  return result;
}

bool set_copy_creation_context(const char* source, const char* destination, mode_t mode,
                               bool destination_is_new, const copy_options* options) {
  if (options->keep_context) {
    bool strict = !options->copy_data || options->context_failure_fatal;
    auto worth_reporting = [&](int error_number) {
      return strict || (!options->quiet_attr_errors && !is_ignorable_context_error(error_number));
    };
    held_context context;
    if (filter_context_result(lgetfilecon(source, &context.text), &context.text) < 0) {
      reset_creation_context_keeping_errno();
      if (worth_reporting(errno))
        error(0, errno, _("failed to get security context of %s"), quote_name_always(source));
    } else if (setfscreatecon(context.text) == 0) {
      return true;
    } else {
      reset_creation_context_keeping_errno();
      if (worth_reporting(errno))
        error(0, errno, _("failed to set default file creation context to %s"),
              quote_locale(context.text));
    }
    return !options->context_failure_fatal;
  }

  if (options->label_handle && destination_is_new) {
    if (set_default_creation_context(options->label_handle, destination, mode) != 0 &&
        !is_ignorable_context_error(errno))
      error(0, errno, _("failed to set default file creation context for %s"),
            quote_name_always(destination));
  }
  return true;
}

// With no handle, the file gets the creation context currently in force.
static int relabel_from_creation_context(const char* name) {
  held_context context;
  if (getfscreatecon(&context.text) != 0) return -1;
  if (!context.text) {
    errno = ENODATA;
    return -1;
  }
  return lsetfilecon(name, context.text);
}

int relabel_file(selabel_handle* handle, const char* name) {
  if (!handle) return relabel_from_creation_context(name);

  // A symbolic link is relabeled itself, by name; anything else through a
  // descriptor, so the file examined is the file relabeled.  The open must
  // not wait for a writer, should a FIFO be there, and the type the lookup
  // uses is that of the file opened.
  held_descriptor file;
  struct stat status;
  file.fd = open_keeping_std_free(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file.fd < 0) {
    if (errno != ELOOP || lstat(name, &status) != 0) return -1;
  } else if (fstat(file.fd, &status) != 0) {
    return -1;
  }

  held_context database;
  if (lookup_database_context(handle, &database.text, name, status.st_mode) != 0) return -1;

  held_context current;
  int found = file.fd >= 0 ? fgetfilecon(file.fd, &current.text) : lgetfilecon(name, &current.text);
  if (filter_context_result(found, &current.text) < 0) return -1;

  held_context_object result;
  const char* text = context_with_type_of(current.text, database.text, &result);
  if (!text) return -1;
  return file.fd >= 0 ? fsetfilecon(file.fd, text) : lsetfilecon(name, text);
}
