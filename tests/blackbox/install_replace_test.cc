// SPDX-License-Identifier: MIT
// Black-box tests of how install replaces a destination: the new file is
// complete, with its final mode, before it takes DEST's name in one step.
// A failure at any step leaves DEST (and its backups) exactly as they were;
// readers never see DEST missing, partial or with an intermediate mode;
// concurrent installs of one DEST all succeed; a signal leaves nothing
// behind; and the strip program works where no other user can reach.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/install_runs.h"
#include "tests/support/scratch_mount.h"
#include "tests/support/strace_runs.h"
#include "tests/support/unprivileged_child.h"

namespace {

// What a directory holds: each name with its content and permission bits,
// "(directory)" for a directory.  The random part of this run's hidden
// names is masked, so that a leftover shows as ".install.*".
std::map<std::string, std::string> contents(const std::string& path) {
  std::map<std::string, std::string> entries;
  for (std::string name : entry_names(path)) {
    struct stat st = status_of(path + "/" + name);
    std::string entry = S_ISDIR(st.st_mode) ? "(directory)" : read_file(path + "/" + name);
    char mode[8];
    snprintf(mode, sizeof mode, " %04o", static_cast<unsigned>(st.st_mode & 07777));
    if (name.rfind(".install.", 0) == 0) name = ".install.*";
    entries[name] = entry + mode;
  }
  return entries;
}

enum class fault {
  none,
  no_space,
  source_close,
  times_refused,
  no_tmpfile,
  no_tmpfile_no_space_swapped
};

struct replace_case {
  const char* label;
  std::vector<std::string> args;  // the source is a ("new"), DEST d
  bool dest_exists;               // d holds "old" (mode 0644) before
  fault injected;
  int status;
  std::string err;
  std::string out;
  std::map<std::string, std::string> after;  // besides a, and bin for -s
  bool dest_kept;                            // d is still the old file
};

void inject(run_spec& spec, fault f) {
  switch (f) {
    case fault::none: break;
    case fault::no_space:
      preload_double(spec.env, "transfer_faults");
      set_env(spec.env, "TRANSFER_FAULT_COPY_RANGE", "28");
      break;
    case fault::times_refused:
      preload_double(spec.env, "transfer_faults");
      set_env(spec.env, "TRANSFER_FAULT_FUTIMENS", "1");
      break;
    case fault::source_close:
      preload_double(spec.env, "transfer_faults");
      set_env(spec.env, "TRANSFER_FAULT_CLOSE", "/a");
      break;
    case fault::no_tmpfile:
      preload_double(spec.env, "install_files_race");
      set_env(spec.env, "RACE_NO_TMPFILE", "1");
      break;
    case fault::no_tmpfile_no_space_swapped:
      // The copy fails into a hidden file, which another user has replaced
      // by the time it is cleaned up.
      preload_double(spec.env, "install_files_race");
      set_env(spec.env, "RACE_NO_TMPFILE", "1");
      set_env(spec.env, "RACE_REPLACE_HIDDEN", "1");
      break;
  }
}

TEST(InstallReplace, AFailureReplacesNothing) {
  const std::string removed = "removed 'd'\n'a' -> 'd'\n";
  const replace_case cases[] = {
      {"new name",
       {"-v", "a", "d"},
       false,
       fault::none,
       0,
       "",
       "'a' -> 'd'\n",
       {{"d", "new 0755"}},
       false},
      {"replaced",
       {"-v", "a", "d"},
       true,
       fault::none,
       0,
       "",
       removed,
       {{"d", "new 0755"}, {"d.link", "old 0644"}},
       false},
      {"replaced with a backup",
       {"-v", "-b", "-m", "600", "a", "d"},
       true,
       fault::none,
       0,
       "",
       "'a' -> 'd' (backup: 'd~')\n",
       {{"d", "new 0600"}, {"d.link", "old 0644"}, {"d~", "old 0644"}},
       false},
      {"stripped",
       {"-v", "-s", "a", "d"},
       true,
       fault::none,
       0,
       "",
       removed,
       {{"d", "stripped 0755"}, {"d.link", "old 0644"}},
       false},
      {"copy fails",
       {"-v", "-b", "a", "d"},
       true,
       fault::no_space,
       1,
       "install: error copying 'a' to 'd': No space left on device\n",
       "",
       {{"d", "old 0644"}, {"d.link", "old 0644"}},
       true},
      {"copy into a new name fails",
       {"-v", "a", "d"},
       false,
       fault::no_space,
       1,
       "install: error copying 'a' to 'd': No space left on device\n",
       "",
       {},
       false},
      {"strip fails",
       {"-v", "-b", "-s", "--strip-program=false", "a", "d"},
       true,
       fault::none,
       1,
       "install: strip process terminated abnormally\n",
       "",
       {{"d", "old 0644"}, {"d.link", "old 0644"}},
       true},
      {"source fails to close",
       {"-v", "a", "d"},
       true,
       fault::source_close,
       1,
       "install: failed to close 'a': Input/output error\n",
       "",
       {{"d", "old 0644"}, {"d.link", "old 0644"}},
       true},
      // A warning is no failure: the file still replaces DEST.
      {"times refused",
       {"-v", "-p", "a", "d"},
       true,
       fault::times_refused,
       0,
       "install: preserving times for 'd': Operation not permitted\n",
       removed,
       {{"d", "new 0755"}, {"d.link", "old 0644"}},
       false},
      {"hidden file where unnamed ones are missing",
       {"-v", "-b", "a", "d"},
       true,
       fault::no_tmpfile,
       0,
       "",
       "'a' -> 'd' (backup: 'd~')\n",
       {{"d", "new 0755"}, {"d.link", "old 0644"}, {"d~", "old 0644"}},
       false},
      // The clean-up removes only the file it made: another file put at its
      // name survives.
      {"hidden file replaced before its clean-up",
       {"-v", "a", "d"},
       true,
       fault::no_tmpfile_no_space_swapped,
       1,
       "",
       "",
       {{"d", "old 0644"}, {"d.link", "old 0644"}, {".install.*", "swapped 0644"}},
       true},
  };
  for (const replace_case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + ": " + describe_args(c.args));
    scratch_dir dir;
    write_file(dir / "a", "new");
    struct stat old_status {};
    if (c.dest_exists) {
      write_file(dir / "d", "old");
      ASSERT_EQ(link((dir / "d").c_str(), (dir / "d.link").c_str()), 0);
      old_status = status_of(dir / "d");
    }
    run_spec spec = install_spec(dir.path, c.args);
    fake_strip(dir, spec.env, "printf stripped > \"$1\"");
    inject(spec, c.injected);
    if (c.injected == fault::no_tmpfile_no_space_swapped) {
      // Two doubles at once: the copy fails through strace instead.
      if (SANITIZED || access("/usr/bin/strace", X_OK) != 0) continue;
      run_under_strace(spec, {"-e", "inject=copy_file_range:error=ENOSPC"});
    }
    run_result r = run_process(spec);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.injected == fault::no_tmpfile_no_space_swapped)
      EXPECT_NE(r.err.find(": error copying 'a' to 'd': No space left on device\n"),
                std::string::npos)
          << r.err;
    else
      EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.out);
    std::map<std::string, std::string> after = c.after;
    after["a"] = "new 0644";
    after["bin"] = "(directory) 0755";
    EXPECT_EQ(contents(dir.path), after);
    if (c.dest_exists) {
      struct stat now = status_of(dir / "d");
      EXPECT_EQ(now.st_ino == old_status.st_ino, c.dest_kept);
      // A backup is the old file itself.
      if (exists(dir / "d~")) {
        EXPECT_EQ(status_of(dir / "d~").st_ino, old_status.st_ino);
      }
    }
  }
}

// Readers of DEST while it is replaced again and again: every open finds a
// complete version with the final mode.
TEST(InstallReplace, ReadersNeverSeeAMissingPartialOrUnfinishedFile) {
  scratch_dir dir;
  const std::string versions[2] = {std::string(200000, 'a'), std::string(200000, 'b')};
  write_file(dir / "v0", versions[0]);
  write_file(dir / "v1", versions[1]);
  ASSERT_EQ(run_install(dir.path, {"-m", "755", "v0", "d"}).status, 0);

  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    close(report[0]);
    // Counts of: reads, missing, partial or foreign content, other modes.
    long counts[4] = {0, 0, 0, 0};
    std::string path = dir / "d";
    std::string stop = dir / "stop";
    std::string data(300000, '\0');
    while (access(stop.c_str(), F_OK) != 0) {
      int fd = open(path.c_str(), O_RDONLY);
      if (fd < 0) {
        counts[1]++;
        continue;
      }
      struct stat st;
      fstat(fd, &st);
      size_t got = 0;
      ssize_t n;
      while ((n = read(fd, &data[got], data.size() - got)) > 0) got += static_cast<size_t>(n);
      close(fd);
      counts[0]++;
      std::string seen = data.substr(0, got);
      if (seen != versions[0] && seen != versions[1]) counts[2]++;
      if ((st.st_mode & 07777) != 0755) counts[3]++;
    }
    ssize_t ignored = write(report[1], counts, sizeof counts);
    (void)ignored;
    _exit(0);
  }
  close(report[1]);
  for (int i = 0; i < 60; i++) {
    run_result r = run_install(dir.path, {"-m", "755", i % 2 ? "v0" : "v1", "d"});
    EXPECT_EQ(r.status, 0) << r.err;
  }
  write_file(dir / "stop", "");
  long counts[4] = {0, 0, 0, 0};
  EXPECT_EQ(read(report[0], counts, sizeof counts), static_cast<ssize_t>(sizeof counts));
  close(report[0]);
  waitpid(reader, nullptr, 0);
  EXPECT_GT(counts[0], 0);
  EXPECT_EQ(counts[1], 0) << "DEST missing";
  EXPECT_EQ(counts[2], 0) << "DEST partial";
  EXPECT_EQ(counts[3], 0) << "DEST with another mode";
  EXPECT_EQ(entry_names(dir.path), (std::vector<std::string>{"d", "stop", "v0", "v1"}));
}

// Eight installs of one DEST at once, as two rules of a parallel build may
// run: each succeeds, and DEST is one whole version with its final mode.
TEST(InstallReplace, ConcurrentInstallsOfOneDestinationAllSucceed) {
  scratch_dir dir;
  constexpr int writers = 8;
  for (int i = 0; i < writers; i++)
    write_file(dir / ("s" + std::to_string(i)), std::string(50000, static_cast<char>('a' + i)));
  for (int round = 0; round < 10; round++) {
    SCOPED_TRACE(round);
    std::vector<pid_t> children;
    for (int i = 0; i < writers; i++) {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        std::vector<std::string> args = {"-m", "640", "s" + std::to_string(i), "d"};
        if (i % 2) args.insert(args.begin(), "-b");
        run_result r = run_install(dir.path, args);
        _exit(r.status == 0 && r.err.empty() ? 0 : 1);
      }
      children.push_back(pid);
    }
    for (pid_t pid : children) {
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string content = read_file(dir / "d");
    ASSERT_EQ(content.size(), 50000u);
    EXPECT_EQ(content, std::string(50000, content[0]));
    EXPECT_EQ(status_of(dir / "d").st_mode & 07777, 0640u);
  }
  for (const std::string& name : entry_names(dir.path))
    EXPECT_NE(name.rfind(".install.", 0), 0u) << name;
}

// A signal while the data is read from a FIFO: install removes what it made
// and dies of that signal; DEST stays as it was.
TEST(InstallReplace, SignalDuringACopyLeavesNothingBehind) {
  struct signal_case {
    const char* label;
    std::vector<std::string> extra;
    bool no_tmpfile;
    std::vector<int> signals;
  } cases[] = {
      {"unnamed file", {}, false, {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGKILL}},
      {"private directory for the strip", {"-s"}, false, {SIGINT, SIGTERM}},
      {"hidden file", {}, true, {SIGHUP, SIGTERM}},
  };
  for (const signal_case& c : cases) {
    for (int signal_number : c.signals) {
      SCOPED_TRACE(std::string(c.label) + ", signal " + std::to_string(signal_number));
      scratch_dir dir;
      write_file(dir / "d", "old");
      ino_t old_ino = status_of(dir / "d").st_ino;
      ASSERT_EQ(mkfifo((dir / "f").c_str(), 0644), 0);
      // A writer that sends part of the data and then keeps the FIFO open.
      pid_t writer = fork();
      ASSERT_GE(writer, 0);
      if (writer == 0) {
        int fd = open((dir / "f").c_str(), O_WRONLY);
        ssize_t ignored = write(fd, "partial", 7);
        (void)ignored;
        sleep(10);
        _exit(0);
      }
      run_spec spec = install_spec(dir.path, concat(c.extra, {"f", "d"}));
      fake_strip(dir, spec.env, "exit 0");
      if (c.no_tmpfile) inject(spec, fault::no_tmpfile);
      spec.interrupt_signal = signal_number;
      spec.interrupt_after_seconds = 0.3;
      spec.timeout_seconds = 5;
      run_result r = run_process(spec);
      kill(writer, SIGKILL);
      waitpid(writer, nullptr, 0);
      EXPECT_EQ(r.signal, signal_number) << r.err;
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(read_file(dir / "d"), "old");
      EXPECT_EQ(status_of(dir / "d").st_ino, old_ino);
      EXPECT_EQ(entry_names(dir.path), (std::vector<std::string>{"bin", "d", "f"}));
    }
  }
}

// A signal while the strip program runs: the private directory goes, with
// whatever the program had put in it.
TEST(InstallReplace, SignalDuringTheStripLeavesNothingBehind) {
  scratch_dir dir;
  write_file(dir / "a", "program");
  write_file(dir / "d", "old");
  run_spec spec = install_spec(dir.path, {"-s", "a", "d"});
  // The program lets go of install's output, so that the run ends with
  // install and not with it.
  fake_strip(dir, spec.env, "exec >/dev/null 2>&1; printf x > \"$1.tmp\"; sleep 1");
  spec.interrupt_signal = SIGTERM;
  spec.interrupt_after_seconds = 0.3;
  spec.timeout_seconds = 5;
  run_result r = run_process(spec);
  EXPECT_EQ(r.signal, SIGTERM) << r.err;
  EXPECT_EQ(read_file(dir / "d"), "old");
  EXPECT_EQ(entry_names(dir.path), (std::vector<std::string>{"a", "bin", "d"}));
}

// A directory that this user cannot write: each situation keeps its own
// message, and nothing changes.
TEST(InstallReplace, UnwritableDirectoryKeepsItsMessages) {
  SKIP_WITHOUT_UNPRIVILEGED_CHILD();
  struct unwritable_case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"a", "ro/d"}, "install: cannot remove 'ro/d': Permission denied\n"},
      {{"-b", "a", "ro/d"}, "install: cannot backup 'ro/d': Permission denied\n"},
      {{"a", "ro/new"}, "install: cannot create regular file 'ro/new': Permission denied\n"},
      // Another user's file in a shared sticky directory.
      {{"a", "sticky/d"}, "install: cannot remove 'sticky/d': Operation not permitted\n"},
      {{"-b", "a", "sticky/d"}, "install: cannot backup 'sticky/d': Operation not permitted\n"},
  };
  for (const unwritable_case& c : cases) {
    SCOPED_TRACE(describe_args(c.args));
    scratch_dir dir;
    write_file(dir / "a", "new");
    ASSERT_EQ(mkdir((dir / "ro").c_str(), 0755), 0);
    write_file(dir / "ro/d", "old");
    ASSERT_EQ(mkdir((dir / "sticky").c_str(), 01777), 0);
    ASSERT_EQ(chmod((dir / "sticky").c_str(), 01777), 0);
    write_file(dir / "sticky/d", "old");
    std::map<std::string, std::string> ro_before = contents(dir / "ro");
    run_spec spec = install_spec(dir.path, c.args);
    run_as_unprivileged(spec);
    run_result r = run_process(spec);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(contents(dir / "ro"), ro_before);
    EXPECT_EQ(contents(dir / "sticky"), (std::map<std::string, std::string>{{"d", "old 0644"}}));
  }
}

// The old file stays until the new one is complete, so a replacement needs
// room for both: without it the copy fails and the old file is kept.
TEST(InstallReplace, FullDiskKeepsTheOldFile) {
  scratch_dir dir;
  scratch_mount tmpfs;
  mount_tmpfs(&tmpfs, dir.path, "1m");
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.skip_reason;
  write_file(tmpfs.dir + "/d", std::string(600000, 'o'));
  ino_t old_ino = status_of(tmpfs.dir + "/d").st_ino;
  write_file(dir / "big", std::string(600000, 'n'));
  run_result r = run_install(dir.path, {"-v", "big", "tmpfs/d"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "install: error writing 'tmpfs/d': No space left on device\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(tmpfs.dir + "/d"), std::string(600000, 'o'));
  EXPECT_EQ(status_of(tmpfs.dir + "/d").st_ino, old_ino);
  EXPECT_EQ(entry_names(tmpfs.dir), std::vector<std::string>{"d"});
}

// What another user does to their own directory stage while root's strip
// program runs, made with the system calls themselves.
enum class attack_kind { directory_for_link, name_for_link, root_file_onto_dest };

bool attack(const std::string& stage, attack_kind kind) {
  switch (kind) {
    case attack_kind::directory_for_link:
      return rename((stage + "/sub").c_str(), (stage + "/sub.moved").c_str()) == 0 &&
             symlink("../victims", (stage + "/sub").c_str()) == 0;
    case attack_kind::name_for_link:
      // Whatever is at DEST's name now gives way to the link.
      unlink((stage + "/dst").c_str());
      return symlink("../victims/dst", (stage + "/dst").c_str()) == 0;
    case attack_kind::root_file_onto_dest:
      return rename((stage + "/rootfile").c_str(), (stage + "/dst").c_str()) == 0;
  }
  return false;
}

// Starts the attacker as uid 65534: it waits for sync/ready, attacks, and
// then makes sync/done.  Its exit status tells whether the attack was made.
pid_t start_attacker(const scratch_dir& dir, attack_kind kind) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (setgroups(0, nullptr) != 0 || setgid(unprivileged_uid) != 0 || setuid(unprivileged_uid) != 0)
    _exit(2);
  std::string ready = dir / "sync/ready";
  for (int i = 0; i < 500 && access(ready.c_str(), F_OK) != 0; i++) usleep(10000);
  bool made = attack(dir / "stage", kind);
  int fd = open((dir / "sync/done").c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd >= 0) close(fd);
  _exit(made ? 0 : 1);
}

// Another user who owns a directory on DEST's path acts while root's strip
// program runs: whatever they swap, the strip works on the new file only,
// and nothing but the new file gets DEST's mode and owner.
TEST(InstallReplace, StripIsOutOfReachOfOtherUsers) {
  SKIP_WITHOUT_UNPRIVILEGED_CHILD();
  struct attack_case {
    const char* label;
    const char* dest;  // under stage, which the attacker owns
    attack_kind kind;
    const char* result;  // where the new file ends up
  } cases[] = {
      {"a directory on the way swapped for a link", "stage/sub/dst",
       attack_kind::directory_for_link, "stage/sub.moved/dst"},
      {"the new file's name swapped for a link", "stage/dst", attack_kind::name_for_link,
       "stage/dst"},
      {"a root-owned file renamed onto DEST", "stage/dst", attack_kind::root_file_onto_dest,
       "stage/dst"},
  };
  for (const attack_case& c : cases) {
    SCOPED_TRACE(c.label);
    scratch_dir dir;
    write_file(dir / "src", "program");
    ASSERT_EQ(mkdir((dir / "victims").c_str(), 0755), 0);
    write_file(dir / "victims/dst", "victim", 0600);
    write_file(dir / "victims/secret", "secret", 0600);
    ASSERT_EQ(mkdir((dir / "stage").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "stage/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "sync").c_str(), 0777), 0);
    ASSERT_EQ(chmod((dir / "sync").c_str(), 0777), 0);
    // A file of root's that the attacker can move around in their own
    // directory, but not change.
    ASSERT_EQ(link((dir / "victims/secret").c_str(), (dir / "stage/rootfile").c_str()), 0);
    for (const char* owned : {"stage", "stage/sub"})
      ASSERT_EQ(chown((dir / owned).c_str(), unprivileged_uid, unprivileged_uid), 0);
    run_spec spec = install_spec(dir.path, {"-s", "-m", "4755", "src", c.dest});
    // The stand-in lets the attacker act, waits for it, then strips.
    fake_strip(dir, spec.env,
               ": > '" + (dir / "sync/ready") + "'\ni=0\nwhile [ ! -e '" + (dir / "sync/done") +
                   "' ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i + 1)); done\n"
                   "printf stripped > \"$1\"");
    pid_t attacker = start_attacker(dir, c.kind);
    ASSERT_GT(attacker, 0);
    run_result r = run_process(spec);
    int attacker_status = -1;
    waitpid(attacker, &attacker_status, 0);
    EXPECT_TRUE(WIFEXITED(attacker_status) && WEXITSTATUS(attacker_status) == 0)
        << "the attack could not be made";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / c.result), "stripped");
    EXPECT_EQ(status_of(dir / c.result).st_mode & 07777, 04755u);
    EXPECT_EQ(read_file(dir / "victims/dst"), "victim");
    EXPECT_EQ(status_of(dir / "victims/dst").st_mode & 07777, 0600u);
    EXPECT_EQ(read_file(dir / "victims/secret"), "secret");
    EXPECT_EQ(status_of(dir / "victims/secret").st_mode & 07777, 0600u);
    EXPECT_EQ(status_of(dir / "victims/secret").st_uid, 0u);
  }
}

// What the strip program leaves must be a regular file of this user: a file
// given to another user is refused with EPERM, and DEST stays as it was.
TEST(InstallReplace, StrippedFileOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  scratch_dir dir;
  write_file(dir / "a", "program");
  write_file(dir / "d", "old");
  run_spec spec = install_spec(dir.path, {"-v", "-s", "a", "d"});
  fake_strip(dir, spec.env, "chown 65534 \"$1\"");
  run_result r = run_process(spec);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "install: cannot change permissions of 'd': Operation not permitted\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(dir / "d"), "old");
  EXPECT_EQ(entry_names(dir.path), (std::vector<std::string>{"a", "bin", "d"}));
}

}  // namespace
