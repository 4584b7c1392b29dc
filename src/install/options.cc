// SPDX-License-Identifier: MIT
// install's usage and help text, owner and group resolution, the backup
// kind and suffix, and the target-directory operand.
#include "src/install/options.h"

#include <ctype.h>
#include <errno.h>
#include <error.h>
#include <fcntl.h>
#include <grp.h>
#include <inttypes.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>

#include "lib/alloc.h"
#include "lib/fd_helpers.h"
#include "lib/i18n.h"
#include "lib/keyword.h"
#include "lib/program.h"
#include "lib/quote.h"
#include "lib/version.h"
#include "src/copy/copy_options.h"
#include "src/copy/file_names.h"
#include "src/install/settings.h"

namespace {

// The help text after the synopsis, one message per block.
const char* const help_blocks[] = {
    N_("\n"
       "This install program copies files (often just compiled) into destination\n"
       "locations you choose.  If you want to download and install a ready-to-use\n"
       "package on a Vek/Linux system, you should instead be using a package manager\n"
       "like yum(1) or apt-get(1).\n"
       "\n"
       "In the first three forms, copy SOURCE to DEST or multiple SOURCE(s) to\n"
       "the existing DIRECTORY, while setting permission modes and owner/group.\n"
       "In the 4th form, create all components of the given DIRECTORY(ies).\n"),
    N_("\n"
       "Mandatory arguments to long options are mandatory for short options too.\n"),
    N_("      --backup[=CONTROL]  make a backup of each existing destination file\n"
       "  -b                  like --backup but does not accept an argument\n"
       "  -c                  (ignored)\n"
       "  -C, --compare       compare content of source and destination files, and\n"
       "                        if no change to content, ownership, and permissions,\n"
       "                        do not modify the destination at all\n"
       "  -d, --directory     treat all arguments as directory names; create all\n"
       "                        components of the specified directories\n"),
    N_("  -D                  create all leading components of DEST except the last,\n"
       "                        or all components of --target-directory,\n"
       "                        then copy SOURCE to DEST\n"),
    N_("      --debug         explain how a file is copied.  Implies -v\n"),
    N_("  -g, --group=GROUP   set group ownership, instead of process' current group\n"
       "  -m, --mode=MODE     set permission mode (as in chmod), instead of rwxr-xr-x\n"
       "  -o, --owner=OWNER   set ownership (super-user only)\n"),
    N_("  -p, --preserve-timestamps   apply access/modification times of SOURCE files\n"
       "                        to corresponding destination files\n"
       "  -s, --strip         strip symbol tables\n"
       "      --strip-program=PROGRAM  program used to strip binaries\n"
       "  -S, --suffix=SUFFIX  override the usual backup suffix\n"
       "  -t, --target-directory=DIRECTORY  copy all SOURCE arguments into DIRECTORY\n"
       "  -T, --no-target-directory  treat DEST as a normal file\n"),
    N_("  -v, --verbose       print the name of each created file or directory\n"),
    N_("      --preserve-context  preserve SELinux security context\n"
       "  -Z                      set SELinux security context of destination\n"
       "                            file and each created directory to default type\n"
       "      --context[=CTX]     like -Z, or if CTX is specified then set the\n"
       "                            SELinux or SMACK security context to CTX\n"),
    N_("      --help        display this help and exit\n"),
    N_("      --version     output version information and exit\n"),
    N_("\n"
       "The backup suffix is '~', unless set with --suffix or SIMPLE_BACKUP_SUFFIX.\n"
       "The version control method may be selected via the --backup option or through\n"
       "the VERSION_CONTROL environment variable.  Here are the values:\n"
       "\n"),
    N_("  none, off       never make backups (even if --backup is given)\n"
       "  numbered, t     make numbered backups\n"
       "  existing, nil   numbered if numbered backups exist, simple otherwise\n"
       "  simple, never   always make simple backups\n"),
};

// The largest user or group id; it also means "leave unchanged".
constexpr uintmax_t max_id = 4294967295u;

}  // namespace

void show_usage(int status) {
  if (status != 0) {
    print_try_help();
  } else {
    printf(_("Usage: %s [OPTION]... [-T] SOURCE DEST\n"
             "  or:  %s [OPTION]... SOURCE... DIRECTORY\n"
             "  or:  %s [OPTION]... -t DIRECTORY SOURCE...\n"
             "  or:  %s [OPTION]... -d DIRECTORY...\n"),
           command_name, command_name, command_name, command_name);
    for (const char* block : help_blocks) fputs(_(block), stdout);
    print_help_trailer("install");
  }
  exit(status);
}

bool parse_unsigned_id(const char* text, uintmax_t* out) {
  const char* p = text;
  // ASCII white space is the same in every locale; another byte is judged
  // by the locale, which is then set up.
  for (;; ++p) {
    auto byte = static_cast<unsigned char>(*p);
    if (byte >= 0x80) use_locale();
    if (!isspace(byte)) break;
  }
  if (*p == '-') return false;
  char* end = nullptr;
  errno = 0;
  uintmax_t value = strtoumax(p, &end, 0);
  if (end == p || errno != 0 || *end != '\0') return false;
  *out = value;
  return true;
}

void resolve_owner_and_group(const char* owner_spec, const char* group_spec) {
  // An account name always wins over the number it may also read as.
  if (owner_spec) {
    errno = 0;
    if (const passwd* account = getpwnam(owner_spec)) {
      new_owner = account->pw_uid;
    } else {
      // A lookup that ran out of memory says nothing about the name, and
      // reading it as a number could give a name's files to another user.
      if (errno == ENOMEM) die_memory_exhausted();
      uintmax_t id;
      if (!parse_unsigned_id(owner_spec, &id) || id > max_id)
        error(1, 0, _("invalid user %s"), quote_name_always(owner_spec));
      new_owner = static_cast<uid_t>(id);
    }
    endpwent();
  } else {
    new_owner = static_cast<uid_t>(-1);
  }
  if (group_spec) {
    errno = 0;
    if (const group* account = getgrnam(group_spec)) {
      new_group = account->gr_gid;
    } else {
      if (errno == ENOMEM) die_memory_exhausted();
      uintmax_t id;
      if (!parse_unsigned_id(group_spec, &id) || id > max_id)
        error(1, 0, _("invalid group %s"), quote_name_always(group_spec));
      new_group = static_cast<gid_t>(id);
    }
    endgrent();
  } else {
    new_group = static_cast<gid_t>(-1);
  }
}

int backup_kind_from(const char* backup_control) {
  const char* context = _("backup type");
  const char* text = backup_control;
  if (!text || !*text) {
    context = "$VERSION_CONTROL";
    text = getenv("VERSION_CONTROL");
  }
  if (!text || !*text) return numbered_if_present;
  return keyword_value_or_die(context, text, backup_keywords, backup_keyword_values, show_usage);
}

const char* backup_suffix_from(const char* suffix_spec) {
  const char* suffix = suffix_spec ? suffix_spec : getenv("SIMPLE_BACKUP_SUFFIX");
  if (!suffix || !*suffix) return "~";
  // A suffix that names a directory would put the backup somewhere else: it
  // is accepted only when it is a single name component (trailing slashes
  // included) that starts the text.
  return last_component(suffix) == suffix ? suffix : "~";
}

int open_directory_operand(const char* name) {
  // ".", "./", ".//." and the like are the current directory; there is no
  // need to open it.
  const char* p = name;
  for (;;) {
    if (*p != '.') break;
    ++p;
    if (*p == '\0') return AT_FDCWD;
    if (*p != '/') break;
    while (*p == '/') ++p;
    if (*p == '\0') return AT_FDCWD;
  }
  // Kept off the standard descriptors and out of the strip program.
  return open_keeping_std_free(name, O_PATH | O_DIRECTORY | O_CLOEXEC);
}
