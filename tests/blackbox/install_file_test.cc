// SPDX-License-Identifier: MIT
// Black-box tests of installing files: the command forms, attributes, -v
// lines, -C, per-file failures, the default security context and races
// between install's examination of a name and its use.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/install_runs.h"
#include "tests/support/strace_runs.h"
#include "tests/support/unprivileged_child.h"

namespace {

struct form_case {
  const char* label;
  std::vector<std::string> args;
  std::vector<std::string> installed;  // names that must hold a copy of "a" or "c"
};

TEST(InstallFiles, FormsPutEveryCopyInPlace) {
  const std::vector<form_case> cases = {
      {"single file", {"a", "b"}, {"b"}},
      {"into a directory", {"a", "c", "dir"}, {"dir/a", "dir/c"}},
      {"-t directory", {"-t", "dir", "a", "c"}, {"dir/a", "dir/c"}},
      {"-T onto a file name", {"-T", "a", "b"}, {"b"}},
      {"source with a directory part", {"sub/a", "dir"}, {"dir/a"}},
      {"-D leading directories", {"-D", "a", "x/y/z"}, {"x/y/z"}},
      {"-D with a missing -t", {"-D", "-t", "new/sub", "a", "c"}, {"new/sub/a", "new/sub/c"}},
      {"target of . is the current directory", {"sub/a", "."}, {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    scratch_dir dir;
    write_file(dir / "a", "contents\n");
    write_file(dir / "c", "contents\n");
    shell("mkdir '" + dir.path + "/dir' '" + dir.path + "/sub' && echo contents > '" + dir.path +
          "/sub/a'");
    run_result r = run_install(dir.path, c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    for (const auto& name : c.installed) {
      EXPECT_EQ(read_file(dir / name), "contents\n") << name;
      struct stat st = status_of(dir / name);
      EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
      EXPECT_EQ(st.st_mode & 07777, 0755u) << name;
    }
  }
}

// -D with a missing -t directory: the first source creates it; when that
// fails, the others fail without a message of their own.
TEST(InstallFiles, FailingToCreateTheTargetFailsEverySource) {
  SKIP_WITHOUT_UNPRIVILEGED_CHILD();
  scratch_dir dir;
  write_file(dir / "a", "x");
  write_file(dir / "c", "y");
  shell("mkdir '" + dir.path + "/ro'");
  run_spec spec = install_spec(dir.path, {"-D", "-t", "ro/new", "a", "c"});
  run_as_unprivileged(spec);
  run_result r = run_process(spec);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "install: cannot create directory 'ro/new/a': Permission denied\n");
  EXPECT_FALSE(exists(dir / "ro/new"));
}

// The directory the first source created is used through the descriptor of
// the walk that made it, never looked up by name again: an open of the name
// that would fail changes nothing.
TEST(InstallFiles, CreatedTargetIsNotLookedUpAgain) {
  SKIP_WITHOUT_STRACE();
  scratch_dir dir;
  write_file(dir / "a", "x");
  write_file(dir / "c", "y");
  run_spec spec = install_spec(dir.path, {"-D", "-t", "new/sub", "a", "c"});
  // The first open naming new/sub finds it missing; a second one would fail.
  run_under_strace(
      spec, {"-P", "new/sub", "-e", "trace=openat", "-e", "inject=openat:error=EACCES:when=2+"});
  run_result r = run_process(spec);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "new/sub/a"), "x");
  EXPECT_EQ(read_file(dir / "new/sub/c"), "y");
}

TEST(InstallFiles, ModeOwnerGroupAndTimes) {
  scratch_dir dir;
  write_file(dir / "a", "x");
  struct timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "a").c_str(), times, 0), 0);

  run_result r = run_install(dir.path, {"-m", "u=rw,go=r", "-p", "a", "b"});
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st = status_of(dir / "b");
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(st.st_atim.tv_sec, times[0].tv_sec);
  EXPECT_EQ(st.st_atim.tv_nsec, times[0].tv_nsec);
  EXPECT_EQ(st.st_mtim.tv_sec, times[1].tv_sec);
  EXPECT_EQ(st.st_mtim.tv_nsec, times[1].tv_nsec);

  if (geteuid() != 0) GTEST_SKIP() << "giving files away needs root";
  r = run_install(dir.path, {"-o", "65534", "-g", "65534", "-m", "4750", "a", "c"});
  EXPECT_EQ(r.status, 0) << r.err;
  st = status_of(dir / "c");
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  // The mode comes after the owner change, so the set-user-id bit survives.
  EXPECT_EQ(st.st_mode & 07777, 04750u);
}

// A failed owner change installs nothing (the new file would keep the wrong
// owner), and the next file still gets its own attempt.
TEST(InstallFiles, OwnerChangeFailureInstallsNothingAndGoesOn) {
  SKIP_WITHOUT_UNPRIVILEGED_CHILD();
  scratch_dir dir;
  write_file(dir / "a", "x");
  write_file(dir / "c", "y");
  shell("mkdir '" + dir.path + "/t' && chown 65534:65534 '" + dir.path + "/t'");
  run_spec spec = install_spec(dir.path, {"-o", "0", "a", "c", "t"});
  run_as_unprivileged(spec);
  run_result r = run_process(spec);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "install: cannot change ownership of 't/a': Operation not permitted\n"
            "install: cannot change ownership of 't/c': Operation not permitted\n");
  EXPECT_EQ(entry_names(dir / "t"), std::vector<std::string>{});
}

// A file whose owner step fails still has every descriptor of its own
// closed: under a limit of twelve descriptors, each of twenty such files
// reports its own failure, and none runs out of descriptors.
TEST(InstallFiles, EveryFailingFileGivesBackItsDescriptors) {
  SKIP_WITHOUT_UNPRIVILEGED_CHILD();
  scratch_dir dir;
  shell("mkdir '" + dir.path + "/t' && chown 65534:65534 '" + dir.path + "/t'");
  std::vector<std::string> args = {"-o", "0"};
  std::string expected;
  for (int i = 0; i < 20; i++) {
    std::string name = "f" + std::to_string(i);
    write_file(dir / name, name);
    args.push_back(name);
    expected += "install: cannot change ownership of 't/" + name + "': Operation not permitted\n";
  }
  args.push_back("t");
  run_spec spec = install_spec(dir.path, args);
  run_as_unprivileged(spec);
  spec.argv =
      concat({"bash", "-c", "ulimit -n 12 && exec -a install \"$0\" \"$@\"", spec.program}, args);
  spec.program = "/bin/bash";
  run_result r = run_process(spec);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, expected);
  // A file whose owner cannot be set is not installed.
  EXPECT_EQ(entry_names(dir / "t"), std::vector<std::string>{});
}

// The destination names of one run are built in one buffer that grows as
// longer names come: sources whose names grow one byte at a time make
// every growth happen for a name exactly one byte longer than the buffer
// holds (the sanitizer build sees any write past its end).
TEST(InstallFiles, DestinationNamesOfEveryLengthIntoADirectory) {
  scratch_dir dir;
  shell("mkdir '" + dir.path + "/t'");
  std::vector<std::string> args;
  for (size_t length = 1; length <= 255; length++) {
    std::string name(length, 'n');
    write_file(dir / name, std::to_string(length));
    args.push_back(name);
  }
  args.push_back("t");
  run_result r = run_install(dir.path, args);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  for (size_t length = 1; length <= 255; length++)
    EXPECT_EQ(read_file(dir / ("t/" + std::string(length, 'n'))), std::to_string(length)) << length;
}

TEST(InstallFiles, VerboseLines) {
  struct verbose_case {
    const char* label;
    std::vector<std::string> args;
    bool existing;
    const char* out;
  } cases[] = {
      {"new file", {"-v", "a", "b"}, false, "'a' -> 'b'\n"},
      {"replaced file", {"-v", "a", "b"}, true, "removed 'b'\n'a' -> 'b'\n"},
      {"backup", {"-v", "-b", "a", "b"}, true, "'a' -> 'b' (backup: 'b~')\n"},
      {"into a directory",
       {"-v", "a", "sp ace", "d"},
       false,
       "'a' -> 'd/a'\n'sp ace' -> 'd/sp ace'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    scratch_dir dir;
    write_file(dir / "a", "new");
    write_file(dir / "sp ace", "new");
    shell("mkdir '" + dir.path + "/d'");
    if (c.existing) write_file(dir / "b", "old");
    run_result r = run_install(dir.path, c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(InstallFiles, ReplacesADestinationSymlinkNotItsTarget) {
  scratch_dir dir;
  write_file(dir / "a", "new");
  write_file(dir / "target", "keep");
  ASSERT_EQ(symlink("target", (dir / "b").c_str()), 0);
  run_result r = run_install(dir.path, {"a", "b"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(S_ISREG(status_of(dir / "b").st_mode));
  EXPECT_EQ(read_file(dir / "b"), "new");
  EXPECT_EQ(read_file(dir / "target"), "keep");
}

TEST(InstallFiles, FifoSourceIsReadIntoARegularFile) {
  scratch_dir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  // The writer opens the FIFO in the background (and gives up if install
  // never does); install reads it to the end.
  shell("timeout 10 sh -c \"printf 'through a pipe' > '" + (dir / "fifo") + "'\" &");
  run_result r = run_install(dir.path, {"fifo", "b"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(S_ISREG(status_of(dir / "b").st_mode));
  EXPECT_EQ(read_file(dir / "b"), "through a pipe");
}

// With -p a copy of a special file gets the source's times once more after
// the copy, so they arrive even when the copy's own setting of them fails.
TEST(InstallFiles, FifoSourceGetsItsTimesWhenTheCopyCannotSetThem) {
  scratch_dir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  const struct timespec times[2] = {{1000000000, 5}, {1100000000, 7}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "fifo").c_str(), times, 0), 0);
  // Written only once install has examined and opened it.
  shell("timeout 10 sh -c \"printf data > '" + (dir / "fifo") + "'\" &");
  run_spec spec = install_spec(dir.path, {"-p", "fifo", "b"});
  preload_double(spec.env, "transfer_faults");
  set_env(spec.env, "TRANSFER_FAULT_FUTIMENS", "1:1");  // EPERM, the copy's own call only
  run_result r = run_process(spec);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "install: preserving times for 'b': Operation not permitted\n");
  // Examined before reading the copy moves its access time.
  struct stat st = status_of(dir / "b");
  EXPECT_EQ(st.st_atim.tv_sec, times[0].tv_sec);
  EXPECT_EQ(st.st_atim.tv_nsec, times[0].tv_nsec);
  EXPECT_EQ(st.st_mtim.tv_sec, times[1].tv_sec);
  EXPECT_EQ(st.st_mtim.tv_nsec, times[1].tv_nsec);
  EXPECT_EQ(read_file(dir / "b"), "data");
}

TEST(InstallFiles, SecondSourceToTheSameNameFails) {
  scratch_dir dir;
  shell("cd '" + dir.path + "' && mkdir d1 d2 t && echo one > d1/f && echo two > d2/f");
  run_result r = run_install(dir.path, {"d1/f", "d2/f", "t"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "install: will not overwrite just-created 't/f' with 'd2/f'\n");
  EXPECT_EQ(read_file(dir / "t/f"), "one\n");

  // With numbered backups the first copy survives as a backup instead.
  scratch_dir numbered;
  shell("cd '" + numbered.path + "' && mkdir d1 d2 t && echo one > d1/f && echo two > d2/f");
  r = run_install(numbered.path, {"--backup=numbered", "d1/f", "d2/f", "t"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(numbered / "t/f"), "two\n");
  EXPECT_EQ(read_file(numbered / "t/f.~1~"), "one\n");

  // A first file that -C kept because it matched counts as written too.
  scratch_dir kept;
  shell("cd '" + kept.path + "' && mkdir d1 d2 t && echo one > d1/f && echo two > d2/f" +
        " && echo one > t/f && chmod 755 t/f");
  r = run_install(kept.path, {"-C", "d1/f", "d2/f", "t"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "install: will not overwrite just-created 't/f' with 'd2/f'\n");
  EXPECT_EQ(read_file(kept / "t/f"), "one\n");
}

// The check needs no working directory: one that cannot be searched changes
// nothing.
TEST(InstallFiles, SecondSourceToTheSameNameFailsFromAnUnsearchableDirectory) {
  SKIP_WITHOUT_UNPRIVILEGED_CHILD();
  scratch_dir dir;
  shell("cd '" + dir.path + "' && mkdir a b t locked && echo one > a/f && echo two > b/f && " +
        "echo three > a/g && chown 65534:65534 t && chmod 700 locked");
  run_spec spec = install_spec(dir.path, {dir / "a/f", dir / "b/f", dir / "a/g", dir / "t"});
  spec.cwd = dir / "locked";
  run_as_unprivileged(spec);
  run_result r = run_process(spec);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "install: will not overwrite just-created '" + (dir / "t/f") + "' with '" +
                       (dir / "b/f") + "'\n");
  EXPECT_EQ(read_file(dir / "t/f"), "one\n");
  EXPECT_EQ(read_file(dir / "t/g"), "three\n");
}

// Each run starts with a file "a" holding "source" and the directories sub
// and t.
TEST(InstallFiles, PerFileFailuresAreReportedAndTheRestIsInstalled) {
  struct failure_case {
    const char* label;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> before;  // more files first
    const char* err;
    std::vector<std::pair<std::string, std::string>> after;  // file contents afterwards
  } cases[] = {
      {"missing source",
       {"missing", "a", "t"},
       {},
       "install: cannot stat 'missing': No such file or directory\n",
       {{"a", "source"}, {"t/a", "source"}}},
      {"directory source",
       {"sub", "a", "t"},
       {},
       "install: omitting directory 'sub'\n",
       {{"a", "source"}, {"t/a", "source"}}},
      {"directory in the way",
       {"-T", "a", "t"},
       {},
       "install: cannot overwrite directory 't' with non-directory\n",
       {{"a", "source"}}},
      {"same file", {"a", "a"}, {}, "install: 'a' and 'a' are the same file\n", {{"a", "source"}}},
      {"same file through ./",
       {"a", "./a"},
       {},
       "install: 'a' and './a' are the same file\n",
       {{"a", "source"}}},
      // Inside a target directory the destination is named as the user sees it.
      {"same file in a target directory",
       {"t/a", "t"},
       {{"t/a", "installed"}},
       "install: 't/a' and 't/a' are the same file\n",
       {{"a", "source"}, {"t/a", "installed"}}},
      {"destination below a file",
       {"a", "a/b"},
       {},
       "install: cannot stat 'a/b': Not a directory\n",
       {{"a", "source"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    scratch_dir dir;
    write_file(dir / "a", "source");
    shell("mkdir '" + dir.path + "/sub' '" + dir.path + "/t'");
    for (const auto& [name, content] : c.before) write_file(dir / name, content);
    run_result r = run_install(dir.path, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    for (const auto& [name, content] : c.after) EXPECT_EQ(read_file(dir / name), content) << name;
  }
}

TEST(InstallFiles, HardLinkedDestinationIsReplacedWithoutTouchingTheSource) {
  scratch_dir dir;
  write_file(dir / "a", "source");
  ASSERT_EQ(link((dir / "a").c_str(), (dir / "b").c_str()), 0);
  run_result r = run_install(dir.path, {"-m", "600", "a", "b"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(status_of(dir / "a").st_ino, status_of(dir / "b").st_ino);
  EXPECT_EQ(status_of(dir / "a").st_mode & 07777, 0644u);
  EXPECT_EQ(read_file(dir / "b"), "source");
}

// -C: an installed file that matches is left alone; any difference copies.
TEST(InstallCompare, MatchingFileIsUntouchedAndDifferencesCopyAgain) {
  struct compare_case {
    const char* label;
    const char* change;  // shell commands run in the directory after the first install
    std::vector<std::string> args;
    bool copied;
    bool needs_root;                   // skipped, and named in the test's skip, without root
    const char* swapped_in = nullptr;  // renamed onto b just before install opens b
  } cases[] = {
      {"identical", "", {"-C", "a", "b"}, false, false},
      {"identical, several blocks",
       "head -c 10000 /dev/zero > a; head -c 10000 /dev/zero > b",
       {"-C", "a", "b"},
       false,
       false},
      {"content differs at the same size", "printf Contents > b", {"-C", "a", "b"}, true, false},
      {"content differs after the first block",
       "head -c 5000 /dev/zero > a; head -c 4999 /dev/zero > b; printf 1 >> b",
       {"-C", "a", "b"},
       true,
       false},
      {"size differs", "printf more >> b", {"-C", "a", "b"}, true, false},
      {"mode differs", "", {"-C", "-m", "644", "a", "b"}, true, false},
      {"special mode bit asked for", "", {"-C", "-m", "4755", "a", "b"}, true, false},
      {"source is a symbolic link", "ln -s a link", {"-C", "link", "b"}, true, false},
      {"installed file missing", "rm b", {"-C", "a", "b"}, true, false},
      // Nothing to read in the source must not pass for equal contents.
      {"source empty, installed file not", ": > a", {"-C", "a", "b"}, true, false},
      // The installed file is replaced just before it is opened by an equal
      // one (as old as the installed file looks): it is not the file examined.
      {"installed file swapped after its examination",
       "printf contents > b2 && chmod 755 b2 && touch -d @2 b2",
       {"-C", "a", "b"},
       true,
       false,
       "b2"},
      {"owner differs", "chown 65534 b", {"-C", "a", "b"}, true, true},
      {"group asked for differs", "", {"-C", "-g", "65534", "a", "b"}, true, true},
  };
  std::string skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.needs_root && geteuid() != 0) {
      skipped += std::string(skipped.empty() ? "" : ", ") + c.label;
      continue;
    }
    scratch_dir dir;
    write_file(dir / "a", "contents");
    run_result r = run_install(dir.path, {"a", "b"});
    ASSERT_EQ(r.status, 0) << r.err;
    if (*c.change) {
      ASSERT_EQ(shell("cd '" + dir.path + "' && " + c.change), 0);
    }
    // Old times mark the installed file: a new copy gets the current ones.
    struct timespec old_times[2] = {{1, 0}, {2, 0}};
    utimensat(AT_FDCWD, (dir / "b").c_str(), old_times, AT_SYMLINK_NOFOLLOW);
    struct stat before = {};
    lstat((dir / "b").c_str(), &before);

    run_spec spec = install_spec(dir.path, c.args);
    if (c.swapped_in != nullptr) {
      preload_double(spec.env, "install_files_race");
      set_env(spec.env, "RACE_SWAP_SOURCE", "b");
      set_env(spec.env, "RACE_SWAP_WITH", c.swapped_in);
    }
    r = run_process(spec);
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat after = status_of(dir / "b");
    EXPECT_EQ(read_file(dir / "b"), read_file(dir / "a"));
    if (c.copied) {
      EXPECT_NE(after.st_mtim.tv_sec, 2);
    } else {
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mtim.tv_sec, 2);
      EXPECT_EQ(after.st_mtim.tv_nsec, 0);
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << "the cases that need root: " << skipped;
}

// A source that cannot be read is never judged identical to the installed
// file: the copy is made again (here it succeeds, as the in-kernel copy does
// not go through the failing read).
TEST(InstallCompare, UnreadableSourceIsCopiedAgain) {
  SKIP_WITHOUT_STRACE();
  scratch_dir dir;
  write_file(dir / "a", "hello\n");
  ASSERT_EQ(run_install(dir.path, {"-m", "644", "a", "b"}).status, 0);
  write_file(dir / "a", "HELLO\n");
  run_spec spec = install_spec(dir.path, {"-C", "-m", "644", "a", "b"});
  run_under_strace(spec,
                   {"-P", dir / "a", "-e", "trace=read", "-e", "inject=read:error=EIO:when=1"});
  run_result r = run_process(spec);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "b"), "HELLO\n");
}

TEST(InstallCompare, ExpectsTheRealUserAsOwner) {
  SKIP_WITHOUT_UNPRIVILEGED_CHILD();
  scratch_dir dir;
  ASSERT_EQ(chown(dir.path.c_str(), 65534, 65534), 0);
  write_file(dir / "a", "contents");
  run_spec spec = install_spec(dir.path, {"a", "b"});
  run_as_unprivileged(spec);
  ASSERT_EQ(run_process(spec).status, 0);
  ino_t first = status_of(dir / "b").st_ino;
  // Installed as nobody, compared as nobody: a match.
  spec.argv = {"install", "-C", "a", "b"};
  EXPECT_EQ(run_process(spec).status, 0);
  EXPECT_EQ(status_of(dir / "b").st_ino, first);
  // Compared as root, the file belongs to someone else: copied again.
  run_result r = run_install(dir.path, {"-C", "a", "b"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(status_of(dir / "b").st_uid, 0u);
}

// With --preserve-context the installed file must also carry the source's
// context to count as matching (libselinux replaced by the double).
TEST(InstallCompare, PreservedContextMustMatch) {
  struct context_case {
    const char* label;
    const char* installed_context;  // null: the installed file has none
    bool copied;
  } cases[] = {
      {"same context", "u:object_r:lib_t:s0", false},
      {"other context", "u:object_r:bin_t:s0", true},
      {"no context", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    scratch_dir dir;
    write_file(dir / "a", "contents");
    ASSERT_EQ(run_install(dir.path, {"a", "b"}).status, 0);
    struct timespec old_times[2] = {{1, 0}, {2, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "b").c_str(), old_times, 0), 0);
    std::string files = dir.path + "/a u:object_r:lib_t:s0\n";
    if (c.installed_context) files += dir.path + "/b " + c.installed_context + "\n";
    write_file(dir / "files", files);
    run_spec spec = install_spec(dir.path, {"-C", "--preserve-context", "a", "b"});
    preload_double(spec.env, "selinux_double");
    set_env(spec.env, "SELINUX_DOUBLE_FILES", dir / "files");
    run_result r = run_process(spec);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(status_of(dir / "b").st_mtim.tv_sec != 2, c.copied);
  }
}

// The default context after installing, with libselinux replaced by a double
// that answers from a table and records what install asks of it.
TEST(InstallFiles, DefaultSecurityContext) {
  struct context_case {
    const char* label;
    const char* fail;
    std::string err;  // with @ standing for the destination's name
    bool relabeled;
    bool relative = false;  // DEST relative to the working directory
  } cases[] = {
      {"labeled", "", "", true},
      // The database is asked for the absolute name.
      {"relative destination", "", "", true, true},
      {"no database entry", "selabel_lookup:ENOENT", "", false},
      {"lookup fails", "selabel_lookup:EACCES",
       "install: warning: @: context lookup failed: Permission denied\n", false},
      {"relabeling fails", "fsetfilecon:EPERM",
       "install: warning: @: failed to change context to 'system_u:object_r:bin_t:s0': "
       "Operation not permitted\n",
       true},
      {"file system without contexts", "fsetfilecon:EOPNOTSUPP", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    scratch_dir dir;
    write_file(dir / "a", "x");
    write_file(dir / "table", dir.path + "/bin system_u:object_r:bin_t:s0\n");
    shell("mkdir '" + dir.path + "/bin'");
    std::string absolute = dir / "bin/prog";
    std::string dest = c.relative ? "bin/prog" : absolute;
    run_spec spec = install_spec(dir.path, {"a", dest});
    preload_double(spec.env, "selinux_double");
    set_env(spec.env, "SELINUX_DOUBLE_TABLE", dir / "table");
    set_env(spec.env, "SELINUX_DOUBLE_LOG", dir / "log");
    if (*c.fail) set_env(spec.env, "SELINUX_DOUBLE_FAIL", c.fail);
    run_result r = run_process(spec);
    std::string err = c.err;
    if (auto at = err.find('@'); at != std::string::npos) err.replace(at, 1, dest);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(read_file(absolute), "x");
    std::string log = read_file(dir / "log");
    EXPECT_NE(log.find("selabel_lookup " + absolute), std::string::npos) << log;
    // The new file is labeled through its descriptor while it is still
    // unnamed in DEST's directory; nothing is labeled by name.
    EXPECT_EQ(log.find("fsetfilecon " + dir.path + "/bin/#") != std::string::npos &&
                  log.find(" (deleted) system_u:object_r:bin_t:s0") != std::string::npos,
              c.relabeled)
        << log;
    EXPECT_EQ(log.find("lsetfilecon"), std::string::npos) << log;
  }
}

// With -Z each new file is created under the context its name has in the
// database; a file the database has no entry for must not inherit the
// context prepared for the file before it.
TEST(InstallFiles, ContextOfOneFileDoesNotCarryOverToTheNext) {
  scratch_dir dir;
  write_file(dir / "a", "x");
  write_file(dir / "b", "y");
  shell("mkdir '" + dir.path + "/t'");
  write_file(dir / "table", dir.path + "/t/a system_u:object_r:bin_t:s0\n");
  write_file(dir / "files", dir.path + " system_u:object_r:tmp_t:s0\n");
  run_spec spec = install_spec(dir.path, {"-Z", "a", "b", "t"});
  preload_double(spec.env, "selinux_double");
  set_env(spec.env, "SELINUX_DOUBLE_TABLE", dir / "table");
  set_env(spec.env, "SELINUX_DOUBLE_FILES", dir / "files");
  set_env(spec.env, "SELINUX_DOUBLE_LOG", dir / "log");
  run_result r = run_process(spec);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string log = read_file(dir / "log");
  EXPECT_NE(log.find("selabel_lookup " + dir.path + "/t/a\nsetfscreatecon "), std::string::npos)
      << log;
  EXPECT_NE(log.find("selabel_lookup " + dir.path + "/t/b -> errno 2\nsetfscreatecon (null)\n"),
            std::string::npos)
      << log;
}

// Names that change between install's examination and their use.
TEST(InstallFiles, SourceReplacedAfterItsExaminationIsSkipped) {
  scratch_dir dir;
  write_file(dir / "a", "examined");
  write_file(dir / "other", "swapped in");
  write_file(dir / "c", "second");
  shell("mkdir '" + dir.path + "/t'");
  run_spec spec = install_spec(dir.path, {"a", "c", "t"});
  preload_double(spec.env, "install_files_race");
  set_env(spec.env, "RACE_SWAP_SOURCE", "a");
  set_env(spec.env, "RACE_SWAP_WITH", "other");
  run_result r = run_process(spec);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "install: skipping file 'a', as it was replaced while being copied\n");
  EXPECT_FALSE(exists(dir / "t/a"));
  EXPECT_EQ(read_file(dir / "a"), "swapped in");
  EXPECT_EQ(read_file(dir / "t/c"), "second");
}

// A dangling symbolic link put at the destination's name just before the
// replacement is replaced like any file, never written through.
TEST(InstallFiles, DanglingSymlinkAppearingAtTheDestinationIsReplacedNotFollowed) {
  scratch_dir dir;
  write_file(dir / "a", "x");
  write_file(dir / "b", "old");
  run_spec spec = install_spec(dir.path, {"-v", "a", "b"});
  preload_double(spec.env, "install_files_race");
  set_env(spec.env, "RACE_DANGLING_AT", "b");
  run_result r = run_process(spec);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "removed 'b'\n'a' -> 'b'\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(S_ISREG(status_of(dir / "b").st_mode));
  EXPECT_EQ(read_file(dir / "b"), "x");
  EXPECT_FALSE(exists(dir / "race-double-missing-target"));
}

// A destination removed by someone else after install examined it counts as
// replaced: the new file takes the name, no backup is made of nothing, and
// -v still says the old one was removed.
TEST(InstallFiles, DestinationVanishingBeforeItIsMovedAwayCountsAsAbsent) {
  struct vanish_case {
    const char* label;
    std::vector<std::string> args;
    const char* out;
  } cases[] = {
      {"removal", {"-v", "a", "b"}, "removed 'b'\n'a' -> 'b'\n"},
      {"backup", {"-v", "-b", "a", "b"}, "'a' -> 'b'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    scratch_dir dir;
    write_file(dir / "a", "new");
    write_file(dir / "b", "old");
    run_spec spec = install_spec(dir.path, c.args);
    preload_double(spec.env, "install_files_race");
    set_env(spec.env, "RACE_VANISH_AT", "b");
    run_result r = run_process(spec);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(read_file(dir / "b"), "new");
    EXPECT_FALSE(exists(dir / "b~"));
  }
}

}  // namespace
