// SPDX-License-Identifier: MIT
// The install command's entry: reads and checks the command line, turns it
// into the process-wide settings and the copy engine's options record, and
// hands the operands to directory mode or to the file modes.
#include <errno.h>
#include <error.h>
#include <fcntl.h>
#include <getopt.h>
#include <limits.h>
#include <selinux/selinux.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config.h"
#include "lib/alloc.h"
#include "lib/close_streams.h"
#include "lib/i18n.h"
#include "lib/mode_spec.h"
#include "lib/program.h"
#include "lib/quote.h"
#include "lib/version.h"
#include "src/context/security_context.h"
#include "src/copy/copy_options.h"
#include "src/install/directories.h"
#include "src/install/install_file.h"
#include "src/install/options.h"
#include "src/install/settings.h"

namespace {

// Long options without a short form.
enum : int {
  debug_option = CHAR_MAX + 1,
  preserve_context_option,
  strip_program_option,
  help_option,
  version_option,
};

const char short_options[] = "bcCsDdg:m:o:pt:TvS:Z";

const option long_options[] = {
    {"backup", optional_argument, nullptr, 'b'},
    {"compare", no_argument, nullptr, 'C'},
    {"context", optional_argument, nullptr, 'Z'},
    {"debug", no_argument, nullptr, debug_option},
    {"directory", no_argument, nullptr, 'd'},
    {"group", required_argument, nullptr, 'g'},
    {"mode", required_argument, nullptr, 'm'},
    {"no-target-directory", no_argument, nullptr, 'T'},
    {"owner", required_argument, nullptr, 'o'},
    {"preserve-timestamps", no_argument, nullptr, 'p'},
    {"preserve-context", no_argument, nullptr, preserve_context_option},
    {"strip", no_argument, nullptr, 's'},
    {"strip-program", required_argument, nullptr, strip_program_option},
    {"suffix", required_argument, nullptr, 'S'},
    {"target-directory", required_argument, nullptr, 't'},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, help_option},
    {"version", no_argument, nullptr, version_option},
    {nullptr, 0, nullptr, 0},
};

// Values that live only while the command line is read and checked.
struct command_line {
  const char* target_dir = nullptr;
  bool no_target_dir = false;
  const char* mode_spec = nullptr;
  const char* context_spec = nullptr;
  bool backup_wanted = false;
  const char* backup_control = nullptr;
  const char* suffix_spec = nullptr;
  bool strip_command_given = false;
  const char* owner_spec = nullptr;
  const char* group_spec = nullptr;
};

// The record as install uses it: plain copies of regular data, created with
// 0600 and given their final mode by the file pipeline afterwards.
void set_install_defaults(copy_options* x) {
  *x = copy_options{};
  x->backup_type = without_backups;
  x->follow_links = FOLLOW_ALWAYS;
  x->overwrite_policy = OVERWRITE_UNSET;
  x->sparse_mode = SPARSE_AUTO;
  x->fixed_mode = 0600;
  x->specials_as_regular = true;
  x->remove_existing_first = true;
  x->called_by_install = true;
  // The kernel hands the effective user id over at exec; install never
  // changes it, so asking again would only cost a system call.
  x->may_chown = x->acts_as_owner = getauxval(AT_EUID) == 0;
  x->label_handle = nullptr;
  x->copy_data = true;
  x->use_fixed_mode = true;
  x->prior_rename_errno = -1;
  x->reflink_mode = REFLINK_AUTO;
  x->written_dests = nullptr;
  x->seen_sources = nullptr;
}

[[noreturn]] void print_version_and_exit() {
  // The author's name is looked up in the catalogue when it is printed.
  print_version_text(stdout, "install", PACKAGE_DISPLAY_NAME, PACKAGE_VERSION,
                     N_("the Vek quenlo developers"), static_cast<const char*>(nullptr));
  exit(EXIT_SUCCESS);
}

// -Z or --context: without CTX the default type of each name, with CTX that
// context for everything made; both replace the default labelling.
void take_context_option(const char* context, command_line* cl, copy_options* x) {
  if (context && !selinux_on) {
    error(0, 0, _("warning: ignoring --context; it requires an SELinux-enabled kernel"));
    return;
  }
  if (!selinux_on) return;
  label_by_default = false;
  if (context)
    cl->context_spec = context;
  else
    x->label_handle = get_labeling_handle();
}

void take_preserve_context_option(copy_options* x) {
  if (!selinux_on) {
    error(0, 0, _("WARNING: ignoring --preserve-context; this kernel is not SELinux-enabled"));
    return;
  }
  x->keep_context = true;
  label_by_default = false;
}

void take_strip_option() {
  strip_after_copy = true;
  // The strip step waits for its child, which an ignored SIGCHLD would reap
  // behind its back.
  signal(SIGCHLD, SIG_DFL);
}

void take_backup_option(const char* control, command_line* cl) {
  cl->backup_wanted = true;
  if (control) cl->backup_control = control;
}

// -S names the suffix and asks for backups.
void take_suffix_option(const char* suffix, command_line* cl) {
  cl->suffix_spec = suffix;
  cl->backup_wanted = true;
}

void take_strip_program(const char* program, command_line* cl) {
  strip_command = checked_strdup(program);
  cl->strip_command_given = true;
}

void take_target_directory(const char* name, command_line* cl) {
  if (cl->target_dir) error(1, 0, _("multiple target directories specified"));
  cl->target_dir = name;
}

int next_option(int argc, char** argv) {
  return getopt_long(argc, argv, short_options, long_options, nullptr);
}

// getopt_long's own messages are the C library's translations, so the
// options are first read with its messages off. After a bad option the
// locale is set up and the command line is read again from the start, with
// no effects, up to the same option, for getopt_long to report it itself.
[[noreturn]] void report_bad_option(int argc, char** argv) {
  use_locale();
  optind = 0;
  opterr = 1;
  int c;
  do c = next_option(argc, argv);
  while (c != '?' && c != -1);
  show_usage(EXIT_FAILURE);
}

void read_options(int argc, char** argv, command_line* cl, copy_options* x) {
  opterr = 0;
  int c;
  while ((c = next_option(argc, argv)) != -1) {
    switch (c) {
      case 'b': take_backup_option(optarg, cl); break;
      case 'c': break;
      case 'C': compare_first = true; break;
      case 'd': dirs_only = true; break;
      case 'D': create_leading = true; break;
      case 'g': cl->group_spec = optarg; break;
      case 'm': cl->mode_spec = optarg; break;
      case 'o': cl->owner_spec = optarg; break;
      case 'p': x->keep_times = true; break;
      case 's': take_strip_option(); break;
      case 'S': take_suffix_option(optarg, cl); break;
      case 't': take_target_directory(optarg, cl); break;
      case 'T': cl->no_target_dir = true; break;
      case 'v': x->announce = true; break;
      case 'Z': take_context_option(optarg, cl, x); break;
      case debug_option: x->announce = x->report_copy_method = true; break;
      case preserve_context_option: take_preserve_context_option(x); break;
      case strip_program_option: take_strip_program(optarg, cl); break;
      case help_option: show_usage(EXIT_SUCCESS);
      case version_option: print_version_and_exit();
      default: report_bad_option(argc, argv);
    }
  }
}

void check_security_context(const command_line* cl, const copy_options* x) {
  if (x->keep_context) {
    if (cl->context_spec || x->label_handle)
      error(1, 0, _("cannot set target context and preserve it"));
  } else if (cl->context_spec && setfscreatecon(cl->context_spec) < 0) {
    error(1, errno, _("failed to set default file creation context to %s"),
          quote_locale(cl->context_spec));
  }
}

void check_operand_count(int n_operands, char* const* operands, const command_line* cl) {
  int needed = (!cl->target_dir && !dirs_only) ? 2 : 1;
  if (n_operands >= needed) return;
  if (n_operands == 1)
    error(0, 0, _("missing destination file operand after %s"), quote_name_always(operands[0]));
  else
    error(0, 0, _("missing file operand"));
  show_usage(EXIT_FAILURE);
}

// Decides where the operands go.  Returns the target directory descriptor:
// AT_FDCWD when there is none (or it is the current directory), -1 when -D
// is to create it.  May take the last operand as the target directory.
int resolve_target(int* n_operands, char* const* operands, command_line* cl) {
  if (cl->no_target_dir) {
    if (cl->target_dir)
      error(1, 0, _("cannot combine --target-directory (-t) and --no-target-directory (-T)"));
    if (*n_operands > 2) {
      error(0, 0, _("extra operand %s"), quote_name_always(operands[2]));
      show_usage(EXIT_FAILURE);
    }
    return AT_FDCWD;
  }
  if (cl->target_dir) {
    int fd = open_directory_operand(cl->target_dir);
    if (fd == -1) {
      if (create_leading && errno == ENOENT) return -1;
      error(1, errno, _("failed to access %s"), quote_name_always(cl->target_dir));
    }
    return fd;
  }
  if (dirs_only) return AT_FDCWD;
  const char* last = operands[*n_operands - 1];
  int fd = open_directory_operand(last);
  if (fd != -1) {
    cl->target_dir = last;
    --*n_operands;
    return fd;
  }
  if (*n_operands > 2) error(1, errno, _("target %s"), quote_name_always(last));
  return AT_FDCWD;
}

void set_modes(const char* mode_spec) {
  if (!mode_spec) return;
  perm_edit* edits = compile_mode_spec(mode_spec);
  if (!edits) error(1, 0, _("invalid mode %s"), quote_locale(mode_spec));
  file_mode = compute_mode(edits, false, nullptr);
  new_dir_mode = compute_mode(edits, true, &new_dir_mode_bits);
  free(edits);
}

void check_compare(const copy_options* x) {
  if (!compare_first) return;
  if (x->keep_times) {
    error(0, 0, _("options --compare (-C) and --preserve-timestamps are mutually exclusive"));
    show_usage(EXIT_FAILURE);
  }
  if (strip_after_copy) {
    error(0, 0, _("options --compare (-C) and --strip are mutually exclusive"));
    show_usage(EXIT_FAILURE);
  }
  if (file_mode & (S_ISUID | S_ISGID | S_ISVTX))
    error(
        0, 0,
        _("the --compare (-C) option is ignored when you specify a mode with non-permission bits"));
}

}  // namespace

int main(int argc, char** argv) {
  selinux_on = is_selinux_enabled() > 0;
  start_program(argv[0], EXIT_FAILURE, close_input_and_output_streams);
  copy_options options;
  set_install_defaults(&options);
  umask(0);

  command_line cl;
  read_options(argc, argv, &cl, &options);

  if (dirs_only) {
    if (strip_after_copy)
      error(1, 0, _("the strip option may not be used when installing a directory"));
    if (cl.target_dir) error(1, 0, _("target directory not allowed when installing a directory"));
  }
  if (cl.backup_wanted)
    options.backup_type = static_cast<backup_kind>(backup_kind_from(cl.backup_control));
  backup_suffix = backup_suffix_from(cl.suffix_spec);
  check_security_context(&cl, &options);

  char* const* operands = argv + optind;
  int n_operands = argc - optind;
  check_operand_count(n_operands, operands, &cl);
  int target_fd = resolve_target(&n_operands, operands, &cl);
  set_modes(cl.mode_spec);
  if (cl.strip_command_given && !strip_after_copy)
    error(0, 0, _("WARNING: ignoring --strip-program option as -s option was not specified"));
  check_compare(&options);
  resolve_owner_and_group(cl.owner_spec, cl.group_spec);

  if (dirs_only) return run_directory_mode(operands, n_operands, &options);
  return run_file_modes(operands, n_operands, cl.target_dir, target_fd, &options);
}
