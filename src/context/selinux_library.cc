// SPDX-License-Identifier: MIT
// libselinux, loaded only where it can matter.  Most runs of install happen
// on kernels without SELinux, where loading the library and the
// regular-expression library it needs would cost more than the rest of a
// one-file run.  So the program is not linked with it: the libselinux
// functions the program calls are defined here under their own names, and
// each one forwards through one table that is filled on first use.
//
// The library is loaded (by its soname, so the dynamic loader's own search
// rules apply and nothing else) when the kernel has SELinux, that is when
// selinuxfs is a registered file system, or when libselinux's functions are
// already present in the process, as with a preloaded stand-in.  The table
// is filled through the process's global scope, so a preloaded definition
// wins over the library's, as it would for a program linked with it.  Where
// neither holds, or the library or any one of its functions is missing,
// every function answers as on a system without SELinux: is_selinux_enabled
// says 0, the rest fail with ENOTSUP (null or 0 where they return no
// number).  freecon then releases with free, as libselinux's own does, so a
// context text from elsewhere is not lost.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <selinux/context.h>
#include <selinux/label.h>
#include <selinux/selinux.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "lib/fd_helpers.h"

// Every libselinux function the program calls: result type, name, parameters,
// the arguments passed on, and the result when the library is unavailable.
#define SELINUX_FUNCTIONS(F)                                                                   \
  F(int, is_selinux_enabled, (void), (), 0)                                                    \
  F(selabel_handle*, selabel_open,                                                             \
    (unsigned int backend, const selinux_opt* options, unsigned int count),                    \
    (backend, options, count), nullptr)                                                        \
  F(int, selabel_lookup, (selabel_handle * handle, char** context, const char* key, int type), \
    (handle, context, key, type), -1)                                                          \
  F(int, getfilecon, (const char* name, char** context), (name, context), -1)                  \
  F(int, lgetfilecon, (const char* name, char** context), (name, context), -1)                 \
  F(int, fgetfilecon, (int fd, char** context), (fd, context), -1)                             \
  F(int, lsetfilecon, (const char* name, const char* context), (name, context), -1)            \
  F(int, fsetfilecon, (int fd, const char* context), (fd, context), -1)                        \
  F(int, setfscreatecon, (const char* context), (context), -1)                                 \
  F(int, getfscreatecon, (char** context), (context), -1)                                      \
  F(int, getcon, (char** context), (context), -1)                                              \
  F(int, security_compute_create,                                                              \
    (const char* source, const char* target, security_class_t object_class, char** result),    \
    (source, target, object_class, result), -1)                                                \
  F(security_class_t, mode_to_security_class, (mode_t mode), (mode), 0)                        \
  F(context_t, context_new, (const char* text), (text), nullptr)                               \
  F(const char*, context_type_get, (context_t context), (context), nullptr)                    \
  F(int, context_type_set, (context_t context, const char* type), (context, type), -1)         \
  F(char*, context_str, (context_t context), (context), nullptr)

// The release functions, and what each does without the library: no context
// object can have been made then.
#define SELINUX_RELEASE_FUNCTIONS(F)                    \
  F(freecon, (char* context), (context), free(context)) \
  F(context_free, (context_t context), (context), (void)context)

namespace {

struct selinux_table {
#define DECLARE_ENTRY(result, name, parameters, arguments, unavailable) decltype(&::name) name;
#define DECLARE_RELEASE_ENTRY(name, parameters, arguments, unavailable) decltype(&::name) name;
  SELINUX_FUNCTIONS(DECLARE_ENTRY)
  SELINUX_RELEASE_FUNCTIONS(DECLARE_RELEASE_ENTRY)
#undef DECLARE_ENTRY
#undef DECLARE_RELEASE_ENTRY
};

enum class library_state { untried, usable, unavailable };

library_state state = library_state::untried;
selinux_table table;

// The definition the process's global scope gives name, or null.  This
// file's own forwarders are not in that scope; finding one of them anyway
// would make it call itself, so it counts as missing.
void* global_definition(const char* name, void* own) {
  void* found = dlsym(RTLD_DEFAULT, name);
  return found == own ? nullptr : found;
}

// Whether selinuxfs is among the kernel's registered file systems.  When
// /proc cannot tell, the library is asked, as it always was.
bool kernel_registers_selinuxfs() {
  int fd = open_keeping_std_free("/proc/filesystems", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  // Lines are "nodev\tselinuxfs\n"; the end of one read is kept in front of
  // the next, so the name is found across a read boundary too.
  static const char wanted[] = "\tselinuxfs\n";
  constexpr size_t wanted_length = sizeof wanted - 1;
  char buffer[4096];
  size_t kept = 0;
  bool found = false;
  for (;;) {
    ssize_t n = read(fd, buffer + kept, sizeof buffer - kept);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) found = true;
    if (n <= 0) break;
    size_t length = kept + static_cast<size_t>(n);
    if (memmem(buffer, length, wanted, wanted_length)) {
      found = true;
      break;
    }
    // The kernel fills a read of this file as far as it goes, so a short
    // one was the last: no second call just to see the end.
    if (length < sizeof buffer) break;
    kept = length < wanted_length - 1 ? length : wanted_length - 1;
    memmove(buffer, buffer + length - kept, kept);
  }
  close(fd);
  return found;
}

bool fill_table() {
  bool complete = true;
#define RESOLVE(name)                                              \
  table.name = reinterpret_cast<decltype(table.name)>(             \
      global_definition(#name, reinterpret_cast<void*>(&::name))); \
  if (!table.name) complete = false;
#define RESOLVE_ENTRY(result, name, parameters, arguments, unavailable) RESOLVE(name)
#define RESOLVE_RELEASE_ENTRY(name, parameters, arguments, unavailable) RESOLVE(name)
  SELINUX_FUNCTIONS(RESOLVE_ENTRY)
  SELINUX_RELEASE_FUNCTIONS(RESOLVE_RELEASE_ENTRY)
#undef RESOLVE_ENTRY
#undef RESOLVE_RELEASE_ENTRY
#undef RESOLVE
  return complete;
}

bool load_library() {
  bool present = global_definition("is_selinux_enabled",
                                   reinterpret_cast<void*>(&::is_selinux_enabled)) != nullptr;
  if (!present && !kernel_registers_selinuxfs()) return false;
  // A stand-in in the process may define only some of the functions; the
  // library supplies the rest.
  (void)dlopen(SELINUX_SONAME, RTLD_NOW | RTLD_GLOBAL);
  return fill_table();
}

bool library_usable() {
  if (state == library_state::untried) {
    int saved = errno;
    state = load_library() ? library_state::usable : library_state::unavailable;
    errno = saved;
  }
  return state == library_state::usable;
}

template <typename result_type>
result_type unavailable_result(result_type value) {
  errno = ENOTSUP;
  return value;
}

}  // namespace

// The forwarders keep to this program: they are not offered to libraries.
#define DEFINE_FORWARDER(result, name, parameters, arguments, unavailable)  \
  extern "C" __attribute__((visibility("hidden"))) result name parameters { \
    if (!library_usable()) return unavailable_result<result>(unavailable);  \
    return table.name arguments;                                            \
  }
#define DEFINE_RELEASE_FORWARDER(name, parameters, arguments, unavailable) \
  extern "C" __attribute__((visibility("hidden"))) void name parameters {  \
    if (library_usable())                                                  \
      table.name arguments;                                                \
    else                                                                   \
      unavailable;                                                         \
  }
SELINUX_FUNCTIONS(DEFINE_FORWARDER)
SELINUX_RELEASE_FUNCTIONS(DEFINE_RELEASE_FORWARDER)
