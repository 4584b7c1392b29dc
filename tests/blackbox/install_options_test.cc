// SPDX-License-Identifier: MIT
// install's command line: usage errors and fatal checks with their exact
// texts, help and version, target resolution, owner and group resolution,
// and the security-context options with and without SELinux.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "config.h"
#include "tests/support/install_runs.h"
#include "tests/support/strace_runs.h"

namespace {

// A message followed by this line is a usage error; a fatal check, such as a bad mode or owner,
// prints its message alone. The cases compare the whole standard error, so they also pin which of
// the two kinds an error belongs to.
const std::string try_hint = "Try 'install --help' for more information.\n";

// args holds what follows the program name on the command line; argv[0] is set apart from it.
struct error_case {
  std::vector<std::string> args;
  std::string err;  // the whole standard error
};

// Runs every case in a scratch directory holding only a file "src" and a
// directory "dir", and checks that nothing else appeared.
void expect_errors(const std::vector<error_case>& cases,
                   const std::vector<std::string>& env_extra = {}) {
  // A fresh directory for each case keeps a file left by one failing case from changing the result
  // of the next.
  for (const auto& c : cases) {
    scratch_dir dir;
    write_file(dir / "src", "data\n");
    // A failed ASSERT returns from this helper only: the remaining cases are skipped, but the
    // calling test goes on with its next statement.
    ASSERT_EQ(mkdir((dir / "dir").c_str(), 0755), 0);
    SCOPED_TRACE(describe_args(c.args));
    run_spec spec = install_spec(dir.path, c.args);
    // env_extra holds NAME=value strings. They are applied to the environment that install_spec
    // has already set up, so this must come after it and before the run.
    set_env_assignments(spec.env, env_extra);
    run_result r = run_process(spec);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    // Vectors are compared element by element, so the names must stand in the order entry_names
    // gives them, "dir" before "src".
    EXPECT_EQ(entry_names(dir.path), (std::vector<std::string>{"dir", "src"}));
    // A file wrongly installed into "dir" would not show in the listing above, so the directory's
    // own content is checked too.
    EXPECT_EQ(entry_names(dir / "dir"), std::vector<std::string>{});
  }
}

// Apart from the missing-operand cases, the command lines carry enough operands that only the
// tested fault remains. With -T the first operand beyond two is the one named: "src x y" reports
// 'y', and "-d -T n1 n2 n3" reports 'n3', so -d does not lift the limit.
TEST(InstallUsage, ErrorsFollowedByTheHint) {
  expect_errors({
      {{}, "install: missing file operand\n" + try_hint},
      {{"src"}, "install: missing destination file operand after 'src'\n" + try_hint},
      {{"-d"}, "install: missing file operand\n" + try_hint},
      {{"-t", "dir"}, "install: missing file operand\n" + try_hint},
      {{"-t", "."}, "install: missing file operand\n" + try_hint},
      {{"-d", "-T", "n1", "n2", "n3"}, "install: extra operand 'n3'\n" + try_hint},
      {{"-T", "src", "x", "y"}, "install: extra operand 'y'\n" + try_hint},
      {{"-C", "-p", "src", "x"},
       "install: options --compare (-C) and --preserve-timestamps are mutually exclusive\n" +
           try_hint},
      {{"-C", "--strip", "src", "x"},
       "install: options --compare (-C) and --strip are mutually exclusive\n" + try_hint},
      // getopt_long's own texts come before the hint.
      {{"--bogus", "src", "x"}, "install: unrecognized option '--bogus'\n" + try_hint},
      {{"-x", "src", "x"}, "install: invalid option -- 'x'\n" + try_hint},
      {{"src", "x", "-m"}, "install: option requires an argument -- 'm'\n" + try_hint},
      {{"src", "x", "--owner"}, "install: option '--owner' requires an argument\n" + try_hint},
      {{"--verbose=1", "src", "x"},
       "install: option '--verbose' doesn't allow an argument\n" + try_hint},
  });
}

// Two quoting styles are pinned. Operands are quoted so that a shell could read them back: it's
// goes into double quotes, but it's$ cannot, since $ is special there, and becomes 'it'\''s$'; a
// newline becomes $'\n' between two quoted pieces. The mode instead gets backslash escapes inside
// one pair of marks, so it's becomes 'it\'s'. The backslashes in the expected strings are doubled
// for C++.
TEST(InstallUsage, NamesAreQuotedInMessages) {
  expect_errors({
      {{"a b"}, "install: missing destination file operand after 'a b'\n" + try_hint},
      {{"it's"}, "install: missing destination file operand after \"it's\"\n" + try_hint},
      {{"a\nb"}, "install: missing destination file operand after 'a'$'\\n''b'\n" + try_hint},
      {{"a:b"}, "install: missing destination file operand after 'a:b'\n" + try_hint},
      {{"-T", "src", "x", "it's$"}, "install: extra operand 'it'\\''s$'\n" + try_hint},
      // The mode is an argument, shown between the locale's marks.
      {{"-m", "it's", "-d", "n"}, "install: invalid mode 'it\\'s'\n"},
      {{"-m", "a\nb", "-d", "n"}, "install: invalid mode 'a\\nb'\n"},
  });
}

// Where a command line has two faults, the expected text shows which check comes first: "-m bad -o
// no_such_user_q" must report the mode. The numeric cases sit at the edges: mode 10000 is octal,
// one above the highest mode 7777; 4294967296 is 2^32, one more than a 32-bit id can hold; 09
// starts like an octal number, but 9 is no octal digit; and ' 1 ' fails for its trailing blank, as
// a leading one is accepted. The no_such names must not exist on the machine running the test.
TEST(InstallUsage, FatalChecksInTheirOrder) {
  expect_errors({
      {{"-t", "dir", "-t", "dir", "src"}, "install: multiple target directories specified\n"},
      {{"-d", "-s", "n"},
       "install: the strip option may not be used when installing a directory\n"},
      {{"-d", "-t", "dir", "n"},
       "install: target directory not allowed when installing a directory\n"},
      // -s is checked before -t.
      {{"-d", "-s", "-t", "dir", "n"},
       "install: the strip option may not be used when installing a directory\n"},
      {{"-T", "-t", "dir", "src"},
       "install: cannot combine --target-directory (-t) and --no-target-directory (-T)\n"},
      {{"-t", "none", "src"}, "install: failed to access 'none': No such file or directory\n"},
      {{"-t", "src", "src"}, "install: failed to access 'src': Not a directory\n"},
      {{"src", "src", "none"}, "install: target 'none': No such file or directory\n"},
      {{"src", "dir", "src"}, "install: target 'src': Not a directory\n"},
      {{"-m", "u=755", "src", "x"}, "install: invalid mode 'u=755'\n"},
      {{"-d", "-m", "", "n"}, "install: invalid mode ''\n"},
      {{"-d", "-m", "10000", "n"}, "install: invalid mode '10000'\n"},
      // The operand count is checked before the mode, the mode before the owner.
      {{"-m", "bad", "src"}, "install: missing destination file operand after 'src'\n" + try_hint},
      {{"-m", "bad", "-o", "no_such_user_q", "-d", "n"}, "install: invalid mode 'bad'\n"},
      {{"-o", "no_such_user_q", "-g", "no_such_group_q", "-d", "n"},
       "install: invalid user 'no_such_user_q'\n"},
      {{"-g", "no_such_group_q", "-d", "n"}, "install: invalid group 'no_such_group_q'\n"},
      {{"-o", "-1", "-d", "n"}, "install: invalid user '-1'\n"},
      {{"-o", " 1 ", "-d", "n"}, "install: invalid user ' 1 '\n"},
      {{"-o", "", "-d", "n"}, "install: invalid user ''\n"},
      {{"-o", "12x", "-d", "n"}, "install: invalid user '12x'\n"},
      {{"-o", "4294967296", "-d", "n"}, "install: invalid user '4294967296'\n"},
      {{"-o", "99999999999999999999999", "-d", "n"},
       "install: invalid user '99999999999999999999999'\n"},
      {{"-g", "09", "-d", "n"}, "install: invalid group '09'\n"},
  });
}

// A backup type may come from the option's argument or from VERSION_CONTROL, and the message names
// the source that was used: 'backup type' or '$VERSION_CONTROL'.
TEST(InstallUsage, BadBackupControlListsTheKeywords) {
  // Keywords on one line are synonyms. The hint closes the listing, so each expected text below is
  // just its first line plus this string.
  const std::string listing =
      "Valid arguments are:\n"
      "  - 'none', 'off'\n"
      "  - 'simple', 'never'\n"
      "  - 'existing', 'nil'\n"
      "  - 'numbered', 't'\n" +
      try_hint;
  // The letter n begins none, never, nil and numbered, which do not all mean the same, so it is
  // ambiguous and not invalid. None with a capital is invalid because matching respects case.
  expect_errors({
      {{"--backup=n", "src", "x"}, "install: ambiguous argument 'n' for 'backup type'\n" + listing},
      {{"--backup=bogus", "src", "x"},
       "install: invalid argument 'bogus' for 'backup type'\n" + listing},
      {{"--backup=None", "src", "x"},
       "install: invalid argument 'None' for 'backup type'\n" + listing},
  });
  // Without an argument (or with an empty one) the variable decides.
  for (const char* flag : {"-b", "--backup", "--backup="})
    expect_errors({{{flag, "src", "x"},
                    "install: ambiguous argument 'n' for '$VERSION_CONTROL'\n" + listing}},
                  {"VERSION_CONTROL=n"});
  // -S alone asks for backups too.
  expect_errors({{{"-S", ".bak", "src", "x"},
                  "install: invalid argument 'xyz' for '$VERSION_CONTROL'\n" + listing}},
                {"VERSION_CONTROL=xyz"});
}

// The help text is kept in tests/reference, with @PACKAGE_NAME@, @HOME_PAGE@
// and @TRANSLATION_TEAM@ standing for the build's settings.
std::string reference_help() {
  // SOURCE_DIR must expand to a string literal, since it is joined to the path by literal
  // concatenation.
  std::string text = read_file(SOURCE_DIR "/tests/reference/install-help.txt");
  const std::pair<std::string, std::string> settings[] = {
      {"@PACKAGE_NAME@", PACKAGE_DISPLAY_NAME},
      {"@HOME_PAGE@", PACKAGE_HOME_PAGE},
      {"@TRANSLATION_TEAM@", PACKAGE_TRANSLATION_TEAM},
  };
  // Each search starts again at the beginning of the text, which replaces every occurrence
  // whatever the value's length. The loop ends only if a value does not contain its own
  // placeholder.
  for (const auto& [placeholder, value] : settings)
    for (size_t at; (at = text.find(placeholder)) != std::string::npos;)
      text.replace(at, placeholder.size(), value);
  return text;
}

// Options before and after --help do not matter; the synopsis names the
// program as started, the trailer its fixed name.
TEST(InstallHelp, FullTextOnStandardOutput) {
  scratch_dir dir;
  // The bad mode would be fatal and --bogus a usage error, yet neither is reported: the mode is
  // not checked until the options have been read, and --help ends the run before --bogus is
  // reached.
  run_spec spec = install_spec(dir.path, {"-m", "bad", "--help", "--bogus"});
  // This changes only the name the program sees, not which program runs. No placeholder covers the
  // name, so the reference text itself has to say ginstall in the synopsis.
  spec.argv[0] = "ginstall";
  run_result r = run_process(spec);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::string expected = reference_help();
  // Without this check an empty reference would match an empty output and the test would pass with
  // nothing compared.
  ASSERT_NE(expected, "") << "no reference help text";
  EXPECT_EQ(r.out, expected);
}

TEST(InstallVersion, FixedNameUnderAnotherArgv0) {
  scratch_dir dir;
  run_spec spec = install_spec(dir.path, {"--version", "--bogus"});
  spec.argv[0] = "/some/where/ginstall";
  run_result r = run_process(spec);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Only the first line is compared, its newline included. If the output had no newline, npos + 1
  // would wrap to 0, the substring would be empty and the check would fail, as it should.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "install (Vek quenlo) 9.4\n");
}

// Writes to /dev/full fail with ENOSPC. The command is otherwise valid and would exit with 0, so
// status 1 can come only from install noticing that its output was lost.
TEST(InstallVersion, LostOutputFails) {
  scratch_dir dir;
  run_spec spec = install_spec(dir.path, {"--help"});
  spec.out = stream_setup::dev_full;
  run_result r = run_process(spec);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "install: write error: No space left on device\n");
}

// Where the source goes, for each form of the command line.
TEST(InstallTarget, OperandsDecideTheDestination) {
  struct target_case {
    std::vector<std::string> args;
    // The names are relative to the scratch directory, which is also where install runs.
    std::vector<std::string> made;  // names that must be regular files afterwards
  };
  const std::vector<target_case> cases = {
      {{"src", "dir"}, {"dir/src"}},
      {{"src", "dir/"}, {"dir/src"}},
      {{"src", "new"}, {"new"}},
      {{"src", "src2", "dir"}, {"dir/src", "dir/src2"}},
      {{"-t", "dir", "src", "src2"}, {"dir/src", "dir/src2"}},
      {{"--target-directory=dir", "src"}, {"dir/src"}},
      {{"sub/src", "."}, {"src"}},
      {{"sub/src", "./"}, {"src"}},
      {{"-t", ".//.", "sub/src"}, {"src"}},
      // Options and operands may be mixed; "--" ends the options.
      {{"src", "-v", "dir"}, {"dir/src"}},
      {{"--", "-s", "dir"}, {"dir/-s"}},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    write_file(dir / "src", "one\n");
    write_file(dir / "src2", "two\n");
    // A file really named "-s" lets the "--" case tell an operand from the strip option.
    write_file(dir / "-s", "dash\n");
    ASSERT_EQ(mkdir((dir / "dir").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    // This has the same base name as the top-level src, so installing it into "." replaces a file
    // that is already there.
    write_file(dir / "sub/src", "sub\n");
    SCOPED_TRACE(describe_args(c.args));
    run_result r = run_install(dir.path, c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const auto& name : c.made) {
      struct stat st = status_of(dir / name);
      EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
      // 0755 is install's default mode, while the fixture's files are written without execute
      // permission. This is what proves the install for the "." cases, where a regular file src
      // existed beforehand.
      EXPECT_EQ(st.st_mode & 07777, 0755u) << name;
    }
  }
}

// The same operands without -T give dir/src, as in the test above. Here only a failure with some
// message is required; its wording is left open.
TEST(InstallTarget, NoTargetDirectoryTakesTheDirectoryAsTheDestination) {
  scratch_dir dir;
  write_file(dir / "src", "one\n");
  ASSERT_EQ(mkdir((dir / "dir").c_str(), 0755), 0);
  run_result r = run_install(dir.path, {"-T", "src", "dir"});
  // The engine refuses to put a file where a directory is.
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(exists(dir / "dir/src"));
  EXPECT_NE(r.err, "");
}

// The five targets all resolve to the scratch directory, so sub/src ends up as src each time, and
// only the spelling differs. Forms made of dots and slashes alone need no open; sub/.. leads to
// the same place but has to be opened like any other path.
TEST(InstallTarget, DotIsNeverOpened) {
  SKIP_WITHOUT_STRACE();
  struct open_case {
    std::vector<std::string> args;
    // The quotes belong to the string, because strace prints path arguments quoted.
    const char* opened;  // the target as the open call shows it, or null
  };
  const std::vector<open_case> cases = {
      {{"sub/src", "."}, nullptr},
      {{"sub/src", "./"}, nullptr},
      {{"-t", ".//./", "sub/src"}, nullptr},
      {{"sub/src", "sub/.."}, "\"sub/..\""},
      {{"-t", "sub/..", "sub/src", "sub/src2"}, "\"sub/..\""},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    write_file(dir / "sub/src", "one\n");
    write_file(dir / "sub/src2", "two\n");
    SCOPED_TRACE(describe_args(c.args));
    run_spec spec = install_spec(dir.path, c.args);
    // The trace goes to a file of its own, which keeps it out of install's standard error.
    run_under_strace(spec, {"-e", "trace=open,openat", "-o", dir / "trace"});
    run_result r = run_process(spec);
    std::string trace = read_file(dir / "trace");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "src"), "one\n");
    // The only directory opened for a path is the target, when it is opened.
    std::string opened = c.opened
                             ? std::string(c.opened) + ", O_RDONLY|O_CLOEXEC|O_PATH|O_DIRECTORY"
                             : "O_PATH|O_DIRECTORY";
    // The check works both ways. With a target given, its quoted name and the exact flags must
    // appear in the trace. With null, the shorter flag text must be absent, which catches a
    // directory opened this way under any name.
    EXPECT_EQ(trace.find(opened) != std::string::npos, c.opened != nullptr) << trace;
  }
}

// Owner and group ids as they end up on a directory made with -d (root
// gives any id; running as root is what CI does).
TEST(InstallOwner, NamesBeforeNumbers) {
  // Only root may give a directory to an arbitrary user, so without it every case would fail for
  // the wrong reason.
  if (geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
  struct owner_case {
    std::vector<std::string> args;
    uid_t uid;
    gid_t gid;
  };
  // Numbers follow C's prefixes, with leading blanks allowed: 0x10 is 16, 020 is octal for 2 * 8 =
  // 16, and 0x1f is 31. 4294967295 is 2^32 - 1, the id -1 that chown takes as "leave this one
  // alone", so the directory keeps root's 0. An id that is not given stays 0 as well.
  const std::vector<owner_case> cases = {
      {{"-o", "0x10"}, 16, 0},
      {{"-o", " 17"}, 17, 0},
      {{"-o", "\t020"}, 16, 0},
      {{"-o", "root"}, 0, 0},
      {{"-o", "nobody", "-g", "0x1f"}, 65534, 31},
      {{"-g", "4294967295"}, 0, 0},  // all bits set: unchanged
      {{"-o", "4294967295", "-g", "12"}, 0, 12},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    const std::vector<std::string> args = concat(c.args, {"-d", "made"});
    SCOPED_TRACE(describe_args(args));
    run_result r = run_install(dir.path, args);
    // An ASSERT, because the ownership checks below mean nothing if the directory was not made.
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st = status_of(dir / "made");
    EXPECT_EQ(st.st_uid, c.uid);
    EXPECT_EQ(st.st_gid, c.gid);
  }
}

// An account whose name reads as a number is still an account: "-o 123"
// names it, not uid 123. The accounts exist only in a private mount
// namespace, over bind-mounted copies of the account files.
TEST(InstallOwner, AccountNamedLikeANumberWinsOverTheNumber) {
  if (geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
  if (access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "no unshare";
  scratch_dir dir;
  // The name 123 gets the different uid 4242, so the owner of the result tells whether the name or
  // the number was used. The group 456 with gid 4343 does the same for -g.
  write_file(dir / "passwd", read_file("/etc/passwd") + "123:x:4242:4242::/:/bin/false\n");
  write_file(dir / "group", read_file("/etc/group") + "456:x:4343:\n");
  // With sh -c, the first argument after the script becomes $0 and the rest "$@", so the exec runs
  // whatever program follows the script. The path stands in single quotes and must therefore
  // contain none.
  const std::string script = "mount --bind '" + dir.path +
                             "/passwd' /etc/passwd && mount --bind '" + dir.path +
                             "/group' /etc/group && exec \"$0\" \"$@\"";
  run_spec probe;
  probe.program = "/usr/bin/unshare";
  // Private propagation keeps the bind mounts from reaching the system's own mount table. Running
  // /bin/true through the very same steps first turns a refused namespace or mount into a skip,
  // not a failure.
  probe.argv = {"unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script, "/bin/true"};
  if (run_process(probe).status != 0) GTEST_SKIP() << "no private mount namespace here";

  run_spec spec = probe;
  spec.cwd = dir.path;
  // The last argument is still /bin/true, the script's $0, so it has to be replaced before
  // install's own arguments are appended.
  spec.argv.back() = INSTALL_PROGRAM;
  for (const char* arg : {"-o", "123", "-g", "456", "-d", "made"}) spec.argv.push_back(arg);
  run_result r = run_process(spec);
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat((dir / "made").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4242u);
  EXPECT_EQ(st.st_gid, 4343u);
}

// No double is loaded, so this expects a kernel without SELinux. Each option is dropped and the
// copy still succeeds. Only a --context with a value draws a warning; -Z and a bare --context are
// dropped silently. In the last case 4755 has the set-user-id bit, which lies outside 0777, so -C
// gives way.
TEST(InstallContext, IgnoredWithoutSelinux) {
  struct context_case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<context_case> cases = {
      {{"-Z"}, ""},
      {{"--context"}, ""},
      {{"--context=system_u:object_r:bin_t:s0"},
       "install: warning: ignoring --context; it requires an SELinux-enabled kernel\n"},
      {{"--preserve-context"},
       "install: WARNING: ignoring --preserve-context; this kernel is not SELinux-enabled\n"},
      // Without SELinux nothing is preserved, so there is no conflict.
      {{"--preserve-context", "-Z"},
       "install: WARNING: ignoring --preserve-context; this kernel is not SELinux-enabled\n"},
      {{"--strip-program=/bin/false"},
       "install: WARNING: ignoring --strip-program option as -s option was not specified\n"},
      {{"-C", "-m", "4755"},
       "install: the --compare (-C) option is ignored when you specify a mode with "
       "non-permission bits\n"},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    write_file(dir / "src", "data\n");
    const std::vector<std::string> args = concat(c.args, {"src", "dest"});
    SCOPED_TRACE(describe_args(args));
    run_result r = run_install(dir.path, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(read_file(dir / "dest"), "data\n");
  }
}

// With the SELinux double standing in for an active system.
TEST(InstallContext, OptionsWithSelinux) {
  struct context_case {
    std::vector<std::string> args;
    // The form is call:errno name, such as setfscreatecon:EACCES; empty means that no call fails.
    std::string fail;  // SELINUX_DOUBLE_FAIL
    int status;
    std::string err;
    const char* logged;  // a line the double must have logged, or null
  };
  // The conflict is found in whichever order the two options come. A context that cannot be set is
  // fatal, while a labeling handle that cannot be opened only warns and leaves status 0. In the
  // last case both options want the handle, yet a single warning is expected.
  const std::vector<context_case> cases = {
      {{"--preserve-context", "-Z"},
       "",
       1,
       "install: cannot set target context and preserve it\n",
       nullptr},
      {{"--context=u:r:t:s0", "--preserve-context"},
       "",
       1,
       "install: cannot set target context and preserve it\n",
       nullptr},
      {{"--context=u:r:t:s0"},
       "setfscreatecon:EACCES",
       1,
       "install: failed to set default file creation context to 'u:r:t:s0': Permission denied\n",
       nullptr},
      {{"--context=it's"},
       "setfscreatecon:EINVAL",
       1,
       "install: failed to set default file creation context to 'it\\'s': Invalid argument\n",
       nullptr},
      {{"--context=u:r:t:s0"}, "", 0, "", "setfscreatecon u:r:t:s0\n"},
      // The handle is opened while the options are read, once.
      {{"-Z", "--context"},
       "selabel_open:EACCES",
       0,
       "install: warning: security labeling handle failed: Permission denied\n",
       nullptr},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    write_file(dir / "src", "data\n");
    const std::vector<std::string> args = concat(c.args, {"-d", "made"});
    SCOPED_TRACE(describe_args(args));
    run_spec spec = install_spec(dir.path, args);
    preload_double(spec.env, "selinux_double");
    set_env(spec.env, "SELINUX_DOUBLE_LOG", dir / "log");
    // The variable is left unset, not set to an empty string, when no failure is wanted.
    if (!c.fail.empty()) set_env(spec.env, "SELINUX_DOUBLE_FAIL", c.fail);
    run_result r = run_process(spec);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    // A fatal context error must stop install before it makes the directory; a warning must not.
    EXPECT_EQ(exists(dir / "made"), c.status == 0);
    if (c.logged) {
      // The log may hold other calls as well, so the line is searched for. Its final newline makes
      // sure the context ends there and is not just the start of a longer one.
      EXPECT_NE(read_file(dir / "log").find(c.logged), std::string::npos);
    }
  }
}

}  // namespace
