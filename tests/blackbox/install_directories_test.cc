// SPDX-License-Identifier: MIT
// install's directory creation: -d operands with their ancestors, owners
// and modes, the walk through "." and "..", failures and their messages, the
// worker used when the working directory cannot be saved, -D's leading
// directories, and relabeling with -Z.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/install_runs.h"
#include "tests/support/strace_runs.h"
#include "tests/support/unprivileged_child.h"

namespace {

constexpr uid_t nobody = unprivileged_uid;

// The mode bits of path, or -1 when it is not a directory.
int dir_mode(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// A directory the unprivileged user may write in.
void make_writable_for_nobody(const std::string& path) {
  ASSERT_EQ(chown(path.c_str(), nobody, nobody), 0);
}

TEST(InstallDirs, ChainFromNothingAnnouncedInOrder) {
  scratch_dir dir;
  run_result r = run_install(dir.path, {"-v", "-d", "-m", "700", "a/b/c", "x//y/"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "install: creating directory 'a'\n"
            "install: creating directory 'a/b'\n"
            "install: creating directory 'a/b/c'\n"
            "install: creating directory 'x'\n"
            "install: creating directory 'x//y/'\n");
  EXPECT_EQ(r.err, "");
  // Ancestors get 0755 whatever the mode; the operand gets the mode.
  EXPECT_EQ(dir_mode(dir / "a"), 0755);
  EXPECT_EQ(dir_mode(dir / "a/b"), 0755);
  EXPECT_EQ(dir_mode(dir / "a/b/c"), 0700);
  EXPECT_EQ(dir_mode(dir / "x"), 0755);
  EXPECT_EQ(dir_mode(dir / "x/y"), 0700);
}

// install clears the creation mask, so a restrictive one changes no mode:
// neither the directories -d makes nor those -D makes for a file.
TEST(InstallDirs, ModesIgnoreTheCreationMask) {
  scratch_dir dir;
  write_file(dir / "src", "data\n");
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"-d", "a/b/c"}, {"-D", "src", "x/y/file"}}) {
    SCOPED_TRACE(describe_args(args));
    run_spec spec = install_spec(dir.path, args);
    spec.umask_value = 077;
    run_result r = run_process(spec);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  for (const char* name : {"a", "a/b", "a/b/c", "x", "x/y"})
    EXPECT_EQ(dir_mode(dir / name), 0755) << name;
  EXPECT_EQ(status_of(dir / "x/y/file").st_mode & 07777, 0755u);
}

TEST(InstallDirs, AbsoluteAndRelativeOperandsMixed) {
  scratch_dir dir;
  ASSERT_EQ(mkdir((dir / "work").c_str(), 0755), 0);
  std::vector<std::string> args = {"-d", "r1/s", dir / "abs1/t", "r2", dir / "abs2", "r3/u"};
  run_result r = run_install(dir / "work", args);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"work/r1/s", "abs1/t", "work/r2", "abs2", "work/r3/u"})
    EXPECT_EQ(dir_mode(dir / name), 0755) << name;
}

TEST(InstallDirs, ExistingDirectoryGetsTheDecidedBits) {
  struct mode_case {
    std::vector<std::string> mode_args;
    int before;
    int after;
  };
  const std::vector<mode_case> cases = {
      {{}, 0700, 0755},
      {{"-m", "751"}, 0700, 0751},
      // Three octal digits do not decide the set-group-id bit...
      {{"-m", "755"}, 02700, 02755},
      {{"-m", "2755"}, 0700, 02755},
      // ...five digits do, and so does the default (no -m).
      {{"-m", "00755"}, 02700, 0755},
      {{}, 02700, 0755},
      // Symbolic modes change only what they name.
      {{"-m", "go-w"}, 0777, 0755},
      {{"-m", "+t"}, 0750, 01750},
      {{"-m", "g+s"}, 0750, 02750},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    ASSERT_EQ(mkdir((dir / "d").c_str(), 0700), 0);
    ASSERT_EQ(chmod((dir / "d").c_str(), c.before), 0);
    const std::vector<std::string> args = concat(c.mode_args, {"-d", "d"});
    SCOPED_TRACE(describe_args(args));
    run_result r = run_install(dir.path, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir_mode(dir / "d"), c.after);
  }
}

TEST(InstallDirs, NewDirectoryInheritsSetGroupIdUnlessDecided) {
  struct inherit_case {
    const char* mode;
    int after;
  };
  for (const auto& c : {inherit_case{"755", 02755}, inherit_case{"00755", 0755},
                        inherit_case{"u=rwx,go=rx", 02755}, inherit_case{"=755", 0755}}) {
    scratch_dir dir;
    ASSERT_EQ(mkdir((dir / "p").c_str(), 0755), 0);
    ASSERT_EQ(chmod((dir / "p").c_str(), 02755), 0);
    run_result r = run_install(dir.path, {"-m", c.mode, "-d", "p/new"});
    EXPECT_EQ(r.status, 0) << c.mode << "\n" << r.err;
    EXPECT_EQ(dir_mode(dir / "p/new"), c.after) << c.mode;
  }
}

TEST(InstallDirs, DotComponentsAreSkippedAndDotDotEntered) {
  scratch_dir dir;
  ASSERT_EQ(mkdir((dir / "w").c_str(), 0755), 0);
  run_result r = run_install(dir / "w", {"-v", "-d", "./x/../y", ".", "..", "./", "z/./q"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "install: creating directory './x'\n"
            "install: creating directory './x/../y'\n"
            "install: creating directory 'z'\n"
            "install: creating directory 'z/./q'\n");
  EXPECT_EQ(dir_mode(dir / "w/x"), 0755);
  EXPECT_EQ(dir_mode(dir / "w/y"), 0755);
  EXPECT_EQ(dir_mode(dir / "w/z/q"), 0755);
  EXPECT_FALSE(exists(dir / "w/x/y"));
}

TEST(InstallDirs, FailuresAreReportedAndLaterOperandsGoOn) {
  struct failure_case {
    std::vector<std::string> operands;
    std::string err;
    std::vector<std::string> made = {};  // directories made all the same
  };
  const std::vector<failure_case> cases = {
      {{"file"}, "install: cannot create directory 'file': File exists\n"},
      {{"file/sub"}, "install: cannot create directory 'file/sub': Not a directory\n"},
      {{"file/sub/deeper"},
       "install: cannot create directory 'file/sub/deeper': Not a directory\n"},
      // The name in the message is an argument: locale marks, backslash escapes.
      {{"it's/x"}, "install: cannot create directory 'it\\'s/x': Not a directory\n"},
      {{"a\nb/c"}, "install: cannot create directory 'a\\nb/c': Not a directory\n"},
      {{"file", "ok", "file/x", "ok2"},
       "install: cannot create directory 'file': File exists\n"
       "install: cannot create directory 'file/x': Not a directory\n",
       {"ok", "ok2"}},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    write_file(dir / "file", "");
    write_file(dir / "it's", "");
    write_file(dir / "a\nb", "");
    const std::vector<std::string> args = concat({"-d"}, c.operands);
    SCOPED_TRACE(describe_args(args));
    run_result r = run_install(dir.path, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    for (const auto& name : c.made) EXPECT_EQ(dir_mode(dir / name), 0755) << name;
  }
}

TEST(InstallDirs, UnprivilegedFailures) {
  SKIP_WITHOUT_UNPRIVILEGED_CHILD();
  scratch_dir dir;
  ASSERT_EQ(mkdir((dir / "mine").c_str(), 0755), 0);
  make_writable_for_nobody(dir / "mine");
  ASSERT_EQ(mkdir((dir / "theirs").c_str(), 0755), 0);

  // Another owner: made without group and other bits, then the change fails.
  run_result r = run_install_unprivileged(dir / "mine", {"-d", "-o", "root", "-m", "775", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "install: cannot change owner and permissions of 'x': Operation not permitted\n");
  EXPECT_EQ(dir_mode(dir / "mine/x"), 0700);

  // A group the user is not in, on an existing directory of its own.
  r = run_install_unprivileged(dir / "mine", {"-d", "-g", "0", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "install: cannot change owner and permissions of 'x': Operation not permitted\n");

  // Its own owner is no change at all.
  r = run_install_unprivileged(dir / "mine", {"-d", "-o", "nobody", "-m", "750", "x"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir_mode(dir / "mine/x"), 0750);

  // A mode change on a directory of another owner.
  r = run_install_unprivileged(dir.path, {"-d", "-m", "700", "theirs"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "install: cannot change permissions of 'theirs': Operation not permitted\n");
  EXPECT_EQ(dir_mode(dir / "theirs"), 0755);

  // No write permission: the reason the creation failed is what is shown.
  r = run_install_unprivileged(dir.path, {"-d", "theirs/new", "theirs/a/b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "install: cannot create directory 'theirs/new': Permission denied\n"
            "install: cannot create directory 'theirs/a/b': Permission denied\n");
}

// The second fchdir is the return after a/b (the first enters a): once the
// starting directory cannot be restored, no later relative operand may be
// made wherever the walk left the process, the last relative one included.
TEST(InstallDirs, AFailedRestoreFailsEveryLaterRelativeOperand) {
  SKIP_WITHOUT_STRACE();
  scratch_dir dir;
  run_spec spec = install_spec(dir.path, {"-d", "a/b", "x", dir / "abs", "c"});
  run_under_strace(spec, {"-e", "inject=fchdir:error=EIO:when=2"});
  run_result r = run_process(spec);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string(INSTALL_PROGRAM) +
                       ": cannot create directory 'x': Input/output error\n" + INSTALL_PROGRAM +
                       ": cannot create directory 'c': Input/output error\n");
  EXPECT_EQ(dir_mode(dir / "a/b"), 0755);
  EXPECT_EQ(dir_mode(dir / "abs"), 0755);
  for (const char* name : {"x", "c", "a/x", "a/c"}) EXPECT_FALSE(exists(dir / name)) << name;
}

TEST(InstallDirs, OwnerAndGroupGivenByRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
  scratch_dir dir;
  ASSERT_EQ(mkdir((dir / "old").c_str(), 0755), 0);
  ASSERT_EQ(chmod((dir / "old").c_str(), 06755), 0);
  run_result r =
      run_install(dir.path, {"-d", "-o", "nobody", "-g", "nogroup", "-m", "750", "new/d", "old"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"new/d", "old"}) {
    struct stat st;
    ASSERT_EQ(stat((dir / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody) << name;
    EXPECT_EQ(st.st_gid, nobody) << name;
  }
  EXPECT_EQ(dir_mode(dir / "new/d"), 0750);
  // The change of owner may clear set-id bits, so they are set again as
  // the mode left them (3 digits: undecided, kept).
  EXPECT_EQ(dir_mode(dir / "old"), 06750);
  struct stat st;
  ASSERT_EQ(stat((dir / "new").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);  // ancestors are not given away
}

// An existing operand that is a symbolic link is followed when this user
// made the link or the directory's own owner did (another user's link to
// root's directory is refused: see the race table).
TEST(InstallDirs, FinalLinkOfThisUserOrOfTheTargetsOwnerIsFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "giving links and directories away needs root";
  scratch_dir dir;
  for (const char* name : {"mine", "theirs"})
    ASSERT_EQ(mkdir((dir / name + ".d").c_str(), 0755), 0);
  ASSERT_EQ(symlink("mine.d", (dir / "mine").c_str()), 0);
  ASSERT_EQ(symlink("theirs.d", (dir / "theirs").c_str()), 0);
  ASSERT_EQ(lchown((dir / "theirs").c_str(), nobody, nobody), 0);
  ASSERT_EQ(chown((dir / "theirs.d").c_str(), nobody, nobody), 0);
  run_result r = run_install(dir.path, {"-d", "-o", "nobody", "-m", "750", "mine", "theirs/"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"mine", "theirs"}) {
    EXPECT_EQ(dir_mode(dir / name + ".d"), 0750) << name;
    EXPECT_EQ(status_of(dir / name + ".d").st_uid, nobody) << name;
    EXPECT_TRUE(S_ISLNK(status_of(dir / name).st_mode)) << name;
  }
}

// From a working directory that cannot be opened, the walk runs in worker
// children; the parent never changes directory and collects their status.
TEST(InstallDirs, WorkerWhenTheWorkingDirectoryCannotBeSaved) {
  SKIP_WITHOUT_UNPRIVILEGED_CHILD();
  scratch_dir dir;
  ASSERT_EQ(mkdir((dir / "w").c_str(), 0755), 0);
  write_file(dir / "w/file", "");
  ASSERT_EQ(chmod((dir / "w").c_str(), 0333), 0);  // no read permission for anyone
  run_result r =
      run_install_unprivileged(dir / "w", {"-v", "-d", "a/b", "file/x", dir / "w/abs", "c", "d/e"});
  chmod((dir / "w").c_str(), 0755);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "install: creating directory 'a'\n"
            "install: creating directory 'a/b'\n"
            "install: creating directory '" +
                dir.path +
                "/w/abs'\n"
                "install: creating directory 'c'\n"
                "install: creating directory 'd'\n"
                "install: creating directory 'd/e'\n");
  EXPECT_EQ(r.err, "install: cannot create directory 'file/x': Not a directory\n");
  for (const char* name : {"w/a/b", "w/abs", "w/c", "w/d/e"})
    EXPECT_EQ(dir_mode(dir / name), 0755) << name;

  scratch_dir ok;
  ASSERT_EQ(mkdir((ok / "w").c_str(), 0333), 0);
  ASSERT_EQ(chmod((ok / "w").c_str(), 0333), 0);
  r = run_install_unprivileged(ok / "w", {"-d", "-m", "700", "p/q", "r"});
  chmod((ok / "w").c_str(), 0755);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir_mode(ok / "w/p/q"), 0700);
  EXPECT_EQ(dir_mode(ok / "w/r"), 0700);
}

TEST(InstallLeading, MissingParentsOfTheDestination) {
  scratch_dir dir;
  write_file(dir / "src", "data\n");
  run_result r = run_install(dir.path, {"-v", "-D", "-m", "600", "src", "a/b/file"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "install: creating directory 'a'\n"
            "install: creating directory 'a/b'\n"
            "'src' -> 'a/b/file'\n");
  EXPECT_EQ(dir_mode(dir / "a"), 0755);
  EXPECT_EQ(dir_mode(dir / "a/b"), 0755);
  EXPECT_EQ(read_file(dir / "a/b/file"), "data\n");

  // Absolute names; existing parents are fine.
  r = run_install(dir.path, {"-D", dir / "src", dir / "a/c/file2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "a/c/file2"), "data\n");

  // A missing -t directory is created whole; the sources are still found
  // relative to the starting directory.
  r = run_install(dir.path, {"-D", "-t", "t1/t2", "src", "a/b/file"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir_mode(dir / "t1/t2"), 0755);
  EXPECT_EQ(read_file(dir / "t1/t2/src"), "data\n");
  EXPECT_EQ(read_file(dir / "t1/t2/file"), "data\n");
}

TEST(InstallLeading, ParentsThatCannotBeMade) {
  scratch_dir dir;
  write_file(dir / "src", "data\n");
  write_file(dir / "f", "");
  run_result r = run_install(dir.path, {"-D", "src", "f/sub/file"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "install: cannot create directory 'f/sub/file': Not a directory\n");

  r = run_install(dir.path, {"-D", "-t", "f/t", "src"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "install: failed to access 'f/t': Not a directory\n");

  // Unreadable working directory: the worker reports, the parent only fails.
  SKIP_WITHOUT_UNPRIVILEGED_CHILD();
  scratch_dir w;
  ASSERT_EQ(mkdir((w / "w").c_str(), 0755), 0);
  write_file(w / "w/src", "data\n");
  write_file(w / "w/f", "");
  ASSERT_EQ(chmod((w / "w").c_str(), 0333), 0);
  r = run_install_unprivileged(w / "w", {"-D", "src", "f/x/file"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "install: cannot create directory 'f/x/file': Not a directory\n");
  r = run_install_unprivileged(w / "w", {"-D", "src", "ok/x/file"});
  chmod((w / "w").c_str(), 0755);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(w / "w/ok/x/file"), "data\n");
}

// -Z with the SELinux double standing in for an active system.
struct selinux_fixture {
  scratch_dir dir;
  std::string log_path = dir / "selinux.log";

  // install with the given arguments in dir/w, the double answering from
  // the tables and failing as fail says (SELINUX_DOUBLE_FAIL).
  run_result run(const std::vector<std::string>& args, const std::string& fail = "",
                 bool unprivileged = false) const {
    run_spec spec = install_spec(dir / "w", args);
    preload_double(spec.env, "selinux_double");
    set_env(spec.env, "SELINUX_DOUBLE_TABLE", dir / "table");
    set_env(spec.env, "SELINUX_DOUBLE_FILES", dir / "files");
    set_env(spec.env, "SELINUX_DOUBLE_LOG", log_path);
    if (!fail.empty()) set_env(spec.env, "SELINUX_DOUBLE_FAIL", fail);
    if (unprivileged) run_as_unprivileged(spec);
    return run_process(spec);
  }

  selinux_fixture() {
    mkdir((dir / "w").c_str(), 0755);
    write_file(dir / "table", dir.path + "/w system_u:object_r:w_t:s0\n" + dir.path +
                                  "/w/a system_u:object_r:a_t:s0\n");
    write_file(dir / "files", dir.path + " system_u:object_r:tmp_t:s0\n" + dir.path +
                                  "/w system_u:object_r:old_t:s0\n");
  }
};

TEST(InstallDirsContext, AncestorsCreatedUnderTheirContextAndTheLeafRelabeled) {
  selinux_fixture f;
  run_result r = f.run({"-Z", "-d", "a/b"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string w = f.dir.path + "/w";
  EXPECT_EQ(read_file(f.log_path),
            "selabel_open\n"
            "selabel_lookup " +
                w +
                "/a\n"
                "setfscreatecon unconfined_u:object_r:a_t:s0\n"
                "selabel_lookup " +
                w +
                "/a/b\n"
                "fsetfilecon " +
                w + "/a/b system_u:object_r:a_t:s0\n");
  EXPECT_EQ(dir_mode(f.dir / "w/a/b"), 0755);
}

TEST(InstallDirsContext, FailuresWarnButDoNotFail) {
  struct context_case {
    std::string fail;
    std::string err;
  };
  const std::vector<context_case> cases = {
      {"fsetfilecon:EACCES", "install: failed to restore context for 'a/b': Permission denied\n"},
      {"setfscreatecon:EACCES",
       "install: failed to set default creation context for 'a': Permission denied\n"},
      // No context support, or no entry: quiet.
      {"fsetfilecon:EOPNOTSUPP", ""},
      {"selabel_lookup:ENOENT", ""},
      {"selabel_open:EACCES",
       "install: warning: security labeling handle failed: Permission denied\n"},
  };
  for (const auto& c : cases) {
    selinux_fixture f;
    run_result r = f.run({"-Z", "-d", "a/b"}, c.fail);
    EXPECT_EQ(r.status, 0) << c.fail << "\n" << r.err;
    EXPECT_EQ(r.err, c.err) << c.fail;
    EXPECT_EQ(dir_mode(f.dir / "w/a/b"), 0755) << c.fail;
  }
}

// A name of one absolute component is never entered: it is relabeled by
// that name, not by its last component under the working directory (which
// here holds a "tmp" of its own).  -m u+r changes nothing on either.
TEST(InstallDirsContext, OneAbsoluteComponentIsRelabeledByItsName) {
  struct stat root_status, tmp_status;
  if (stat("/", &root_status) != 0 || stat("/tmp", &tmp_status) != 0 ||
      !S_ISDIR(tmp_status.st_mode) || !(root_status.st_mode & S_IRUSR) ||
      !(tmp_status.st_mode & S_IRUSR))
    GTEST_SKIP() << "needs readable / and /tmp directories";
  selinux_fixture f;
  ASSERT_EQ(mkdir((f.dir / "w/tmp").c_str(), 0755), 0);
  write_file(f.dir / "table", "/tmp system_u:object_r:tmp_t:s0\n");
  run_result r = f.run({"-Z", "-m", "u+r", "-d", "/", "/tmp"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(f.log_path),
            "selabel_open\n"
            "selabel_lookup / -> errno 2\n"  // no entry: quiet
            "selabel_lookup /tmp\n");
}

TEST(InstallDirsContext, TheWorkerRelabelsOnce) {
  SKIP_WITHOUT_UNPRIVILEGED_CHILD();
  selinux_fixture f;
  write_file(f.log_path, "");
  ASSERT_EQ(chmod(f.log_path.c_str(), 0666), 0);
  ASSERT_EQ(chmod((f.dir / "w").c_str(), 0333), 0);
  run_result r = f.run({"-Z", "-d", "a/b"}, "", true);
  chmod((f.dir / "w").c_str(), 0755);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string log = read_file(f.log_path);
  size_t first = log.find("fsetfilecon ");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("fsetfilecon ", first + 1), std::string::npos) << log;
}

}  // namespace
