// SPDX-License-Identifier: MIT
/* A stand-in for the parts of libselinux that install and the copy engine
 * call, loaded with LD_PRELOAD by tests only, so that the paths taken when
 * SELinux is active can be exercised on a kernel where it is not.  The
 * program loads the real library when it finds libselinux's functions
 * already in the process, and takes every function from the process's
 * global scope; these definitions win because a preloaded module is
 * searched first.
 *
 * Load it with LD_PRELOAD=DOUBLES_DIR/selinux_double.so (built into the
 * build directory's doubles/); a program built with AddressSanitizer also
 * needs ASAN_OPTIONS=verify_asan_link_order=0.  Functions not defined here
 * (freecon and the context_* objects) are the real library's.
 *
 * Behaviour, driven by environment variables read at every call:
 *
 *   SELINUX_DOUBLE_ENABLED=0   is_selinux_enabled answers 0 (default: 1).
 *
 *   SELINUX_DOUBLE_NO_LIBRARY=1  dlopen of a name containing "libselinux"
 *       fails, as on a system without the real library: the functions not
 *       defined here are then missing.
 *
 *   SELINUX_DOUBLE_TABLE=FILE  the file-contexts database answered by
 *       selabel_lookup: lines "PATH-PREFIX CONTEXT" ('#' starts a comment
 *       line).  The key is matched as given (a relative key only matches a
 *       relative prefix); a prefix matches the name itself and every name
 *       below it, and the longest matching prefix wins.  No match, or no
 *       table, fails with ENOENT.  The mode argument is ignored.
 *
 *   SELINUX_DOUBLE_FILES=FILE  the current contexts of existing files,
 *       answered by getfilecon, lgetfilecon and fgetfilecon: lines in the
 *       same form.  getfilecon matches the name with symbolic links
 *       resolved (realpath), lgetfilecon the name as given, prefixed with
 *       the working directory when relative (no link in it is resolved, no
 *       "." or ".." applied), fgetfilecon the descriptor's /proc/self/fd
 *       link.  No match fails with ENODATA (a file without a context).  A
 *       context of "unlabeled" is returned as it stands.  The file must
 *       exist (else ENOENT).
 *
 *   SELINUX_DOUBLE_PROCESS=CTX the process context getcon returns
 *       (default "unconfined_u:unconfined_r:unconfined_t:s0").
 *
 *   SELINUX_DOUBLE_LOG=FILE    one line is appended per call of
 *       selabel_open, selabel_lookup, setfscreatecon, lsetfilecon and
 *       fsetfilecon, written with one write() so forked children interleave
 *       whole lines:
 *           selabel_open
 *           selabel_lookup KEY
 *           setfscreatecon CONTEXT          ("(null)" for a reset)
 *           lsetfilecon NAME CONTEXT        (NAME as passed)
 *           fsetfilecon NAME CONTEXT        (NAME from /proc/self/fd)
 *       A call that fails gets " -> errno N" appended (N as a number).
 *
 *   SELINUX_DOUBLE_FAIL=FUNCTION:ERRNO[,FUNCTION:ERRNO...]  the named
 *       functions fail with that error number (a number or a name such as
 *       EACCES): -1, null for selabel_open, 0 for mode_to_security_class.
 *       Any function defined here can be named except is_selinux_enabled
 *       and selabel_close, which never fail.
 *
 * security_compute_create gives the process context's user, role
 * "object_r", and the type and range of the target (the directory's)
 * context.  setfscreatecon keeps the creation context in the process, and
 * getfscreatecon returns a copy of it (null when none is in force).  Nothing
 * is written to any file's attributes.  Contexts handed out are malloc'ed,
 * so the real freecon releases them. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

struct selabel_handle;
struct selinux_opt;
typedef unsigned short security_class_t;

static char double_handle_storage;
static char* creation_context;

static const struct {
  const char* name;
  int value;
} errno_names[] = {
    {"EPERM", EPERM},     {"ENOENT", ENOENT},         {"EIO", EIO},         {"ENOMEM", ENOMEM},
    {"EACCES", EACCES},   {"EBUSY", EBUSY},           {"EEXIST", EEXIST},   {"ENOTDIR", ENOTDIR},
    {"EINVAL", EINVAL},   {"ENOSPC", ENOSPC},         {"EROFS", EROFS},     {"ELOOP", ELOOP},
    {"ENODATA", ENODATA}, {"EOPNOTSUPP", EOPNOTSUPP}, {"ENOTSUP", ENOTSUP}, {"EAGAIN", EAGAIN},
    {"ENOSYS", ENOSYS},   {"E2BIG", E2BIG},
};

static int parse_errno(const char* text, size_t length) {
  char buffer[32];
  if (length == 0 || length >= sizeof buffer) return EIO;
  memcpy(buffer, text, length);
  buffer[length] = '\0';
  char* end;
  long number = strtol(buffer, &end, 10);
  if (*end == '\0' && number > 0) return (int)number;
  for (size_t i = 0; i < sizeof errno_names / sizeof errno_names[0]; i++)
    if (strcmp(errno_names[i].name, buffer) == 0) return errno_names[i].value;
  return EIO;
}

/* The error number SELINUX_DOUBLE_FAIL names for function, or 0. */
static int injected_errno(const char* function) {
  const char* spec = getenv("SELINUX_DOUBLE_FAIL");
  size_t function_length = strlen(function);
  while (spec && *spec) {
    const char* end = strchr(spec, ',');
    if (!end) end = spec + strlen(spec);
    const char* colon = memchr(spec, ':', (size_t)(end - spec));
    if (colon && (size_t)(colon - spec) == function_length &&
        memcmp(spec, function, function_length) == 0)
      return parse_errno(colon + 1, (size_t)(end - colon - 1));
    spec = *end ? end + 1 : end;
  }
  return 0;
}

/* Appends "text[ -> errno N]\n" to the log in one write. */
static void log_call(const char* text, int failed_errno) {
  const char* path = getenv("SELINUX_DOUBLE_LOG");
  if (!path || !*path) return;
  int saved = errno;
  char* line = NULL;
  int length = failed_errno ? asprintf(&line, "%s -> errno %d\n", text, failed_errno)
                            : asprintf(&line, "%s\n", text);
  if (length >= 0) {
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ssize_t written = write(fd, line, (size_t)length);
      (void)written;
      close(fd);
    }
    free(line);
  }
  errno = saved;
}

static void log_call2(const char* function, const char* a, const char* b, int failed_errno) {
  char* text = NULL;
  if (asprintf(&text, b ? "%s %s %s" : "%s %s", function, a ? a : "(null)", b ? b : "") < 0) return;
  log_call(text, failed_errno);
  free(text);
}

static char* copy_text(const char* text) {
  char* copy = strdup(text);
  if (!copy) errno = ENOMEM;
  return copy;
}

/* The context of the longest prefix in the table file named by variable
 * that matches name, freshly allocated; null when none matches. */
static char* table_lookup(const char* variable, const char* name) {
  const char* path = getenv(variable);
  if (!path || !*path) return NULL;
  FILE* table = fopen(path, "re");
  if (!table) return NULL;
  char* best = NULL;
  size_t best_length = 0;
  char* line = NULL;
  size_t capacity = 0;
  while (getline(&line, &capacity, table) >= 0) {
    char prefix[PATH_MAX], context[1024];
    if (line[0] == '#' || sscanf(line, "%4095s %1023s", prefix, context) != 2) continue;
    size_t length = strlen(prefix);
    while (length > 1 && prefix[length - 1] == '/') prefix[--length] = '\0';
    bool matches = strncmp(name, prefix, length) == 0 &&
                   (name[length] == '\0' || name[length] == '/' || prefix[length - 1] == '/');
    if (matches && (!best || length >= best_length)) {
      free(best);
      best = strdup(context);
      best_length = length;
    }
  }
  free(line);
  fclose(table);
  return best;
}

/* Answers a file-context query for the already resolved name. */
static int file_context(const char* resolved, char** context) {
  char* found = table_lookup("SELINUX_DOUBLE_FILES", resolved);
  if (!found) {
    errno = ENODATA;
    return -1;
  }
  *context = found;
  return (int)strlen(found) + 1;
}

void* dlopen(const char* file, int mode) {
  const char* no_library = getenv("SELINUX_DOUBLE_NO_LIBRARY");
  if (no_library && strcmp(no_library, "1") == 0 && file && strstr(file, "libselinux")) return NULL;
  void* (*real)(const char*, int) = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
  return real ? real(file, mode) : NULL;
}

int is_selinux_enabled(void) {
  const char* enabled = getenv("SELINUX_DOUBLE_ENABLED");
  return enabled && strcmp(enabled, "0") == 0 ? 0 : 1;
}

struct selabel_handle* selabel_open(unsigned int backend, const struct selinux_opt* options,
                                    unsigned count) {
  (void)backend;
  (void)options;
  (void)count;
  int failure = injected_errno("selabel_open");
  log_call("selabel_open", failure);
  if (failure) {
    errno = failure;
    return NULL;
  }
  return (struct selabel_handle*)&double_handle_storage;
}

void selabel_close(struct selabel_handle* handle) { (void)handle; }

int selabel_lookup(struct selabel_handle* handle, char** context, const char* key, int type) {
  (void)type;
  int failure = injected_errno("selabel_lookup");
  if (!failure && (!handle || !key || !context)) failure = EINVAL;
  char* found = failure ? NULL : table_lookup("SELINUX_DOUBLE_TABLE", key);
  if (!failure && !found) failure = ENOENT;
  log_call2("selabel_lookup", key, NULL, failure);
  if (failure) {
    errno = failure;
    return -1;
  }
  *context = found;
  return 0;
}

int setfscreatecon(const char* context) {
  int failure = injected_errno("setfscreatecon");
  log_call2("setfscreatecon", context, NULL, failure);
  if (failure) {
    errno = failure;
    return -1;
  }
  char* copy = NULL;
  if (context && !(copy = copy_text(context))) return -1;
  free(creation_context);
  creation_context = copy;
  return 0;
}

int getfscreatecon(char** context) {
  int failure = injected_errno("getfscreatecon");
  if (failure) {
    errno = failure;
    return -1;
  }
  *context = NULL;
  if (creation_context && !(*context = copy_text(creation_context))) return -1;
  return 0;
}

int getcon(char** context) {
  int failure = injected_errno("getcon");
  if (failure) {
    errno = failure;
    return -1;
  }
  const char* process = getenv("SELINUX_DOUBLE_PROCESS");
  *context = copy_text(process && *process ? process : "unconfined_u:unconfined_r:unconfined_t:s0");
  return *context ? 0 : -1;
}

int getfilecon(const char* name, char** context) {
  int failure = injected_errno("getfilecon");
  if (failure) {
    errno = failure;
    return -1;
  }
  char resolved[PATH_MAX];
  if (!realpath(name, resolved)) return -1;
  return file_context(resolved, context);
}

int lgetfilecon(const char* name, char** context) {
  int failure = injected_errno("lgetfilecon");
  if (failure) {
    errno = failure;
    return -1;
  }
  struct stat status;
  if (lstat(name, &status) != 0) return -1;
  char absolute[PATH_MAX * 2];
  char cwd[PATH_MAX];
  if (name[0] == '/' || !getcwd(cwd, sizeof cwd))
    snprintf(absolute, sizeof absolute, "%s", name);
  else
    snprintf(absolute, sizeof absolute, "%s/%s", cwd, name);
  return file_context(absolute, context);
}

/* The name /proc/self/fd gives for fd, or "?" when it cannot be read. */
static void descriptor_name(int fd, char* name, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, name, size - 1);
  if (length < 0) length = snprintf(name, size, "?");
  name[length] = '\0';
}

int fgetfilecon(int fd, char** context) {
  int failure = injected_errno("fgetfilecon");
  if (failure) {
    errno = failure;
    return -1;
  }
  struct stat status;
  if (fstat(fd, &status) != 0) return -1;
  char name[PATH_MAX];
  descriptor_name(fd, name, sizeof name);
  return file_context(name, context);
}

int lsetfilecon(const char* name, const char* context) {
  int failure = injected_errno("lsetfilecon");
  struct stat status;
  if (!failure && lstat(name, &status) != 0) failure = errno;
  log_call2("lsetfilecon", name, context, failure);
  if (failure) {
    errno = failure;
    return -1;
  }
  return 0;
}

int fsetfilecon(int fd, const char* context) {
  int failure = injected_errno("fsetfilecon");
  struct stat status;
  if (!failure && fstat(fd, &status) != 0) failure = errno;
  char name[PATH_MAX];
  descriptor_name(fd, name, sizeof name);
  log_call2("fsetfilecon", name, context, failure);
  if (failure) {
    errno = failure;
    return -1;
  }
  return 0;
}

security_class_t mode_to_security_class(mode_t mode) {
  int failure = injected_errno("mode_to_security_class");
  if (failure) {
    errno = failure;
    return 0;
  }
  switch (mode & S_IFMT) {
    case S_IFDIR: return 7;
    case S_IFLNK: return 9;
    default: return 6;
  }
}

/* Field number index (0 user, 1 role, 2 type) of context, and for index 3
 * the whole range (the rest); an empty text when absent. */
static void context_field(const char* context, int index, char* out, size_t size) {
  const char* start = context;
  for (int i = 0; i < index && start; i++) {
    start = strchr(start, ':');
    if (start) start++;
  }
  if (!start) {
    out[0] = '\0';
    return;
  }
  size_t length = index == 3 ? strlen(start) : strcspn(start, ":");
  if (length >= size) length = size - 1;
  memcpy(out, start, length);
  out[length] = '\0';
}

int security_compute_create(const char* source, const char* target, security_class_t class_id,
                            char** result) {
  (void)class_id;
  int failure = injected_errno("security_compute_create");
  if (failure) {
    errno = failure;
    return -1;
  }
  if (!source || !target) {
    errno = EINVAL;
    return -1;
  }
  char user[256], type[256], range[512];
  context_field(source, 0, user, sizeof user);
  context_field(target, 2, type, sizeof type);
  context_field(target, 3, range, sizeof range);
  if (asprintf(result, *range ? "%s:object_r:%s:%s" : "%s:object_r:%s", user, type, range) < 0) {
    errno = ENOMEM;
    return -1;
  }
  return 0;
}
