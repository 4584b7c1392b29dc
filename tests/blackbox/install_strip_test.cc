// SPDX-License-Identifier: MIT
// Black-box tests of -s: the real strip program on a freshly compiled
// program, and stand-in strip programs that fail, die or record how they
// were called.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/install_runs.h"
#include "tests/support/strace_runs.h"

namespace {

bool has_symbol_table(const std::string& path) {
  return shell("readelf -S '" + path + "' | grep -q '\\.symtab'") == 0;
}

TEST(InstallStrip, RealStripOnACompiledProgram) {
  if (access("/usr/bin/cc", X_OK) != 0 || access("/usr/bin/strip", X_OK) != 0)
    GTEST_SKIP() << "no C compiler or strip program";
  scratch_dir dir;
  write_file(dir / "hello.c", "int main(void) { return 42; }\n");
  ASSERT_EQ(shell("cd '" + dir.path + "' && cc -g -o hello hello.c"), 0);
  ASSERT_TRUE(has_symbol_table(dir / "hello"));
  struct timespec times[2] = {{1000000000, 5}, {1100000000, 7}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "hello").c_str(), times, 0), 0);

  run_result r = run_install(dir.path, {"-s", "-p", "-v", "hello", "installed"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "'hello' -> 'installed'\n");
  // Examined before anything reads the file and moves its access time.
  struct stat st = status_of(dir / "installed");
  EXPECT_LT(st.st_size, status_of(dir / "hello").st_size);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  // The times are applied after stripping.
  EXPECT_EQ(st.st_mtim.tv_sec, times[1].tv_sec);
  EXPECT_EQ(st.st_mtim.tv_nsec, times[1].tv_nsec);
  EXPECT_EQ(st.st_atim.tv_sec, times[0].tv_sec);
  EXPECT_FALSE(has_symbol_table(dir / "installed"));
  EXPECT_TRUE(has_symbol_table(dir / "hello"));
  EXPECT_EQ(shell("'" + (dir / "installed") + "'"), 42);
}

TEST(InstallStrip, FailingStripProgramsLeaveNoFile) {
  struct strip_case {
    const char* label;
    const char* body;
    std::vector<std::string> extra_args;
    const char* err;
  } cases[] = {
      {"exits 1", "exit 1", {}, "install: strip process terminated abnormally\n"},
      {"killed by a signal", "kill -KILL $$", {}, "install: strip process terminated abnormally\n"},
      {"segmentation fault",
       "ulimit -c 0; kill -SEGV $$",
       {},
       "install: strip process terminated abnormally\n"},
      {"cannot be run",
       "exit 0",
       {"--strip-program=./no-such-strip"},
       "install: cannot run './no-such-strip': No such file or directory\n"
       "install: strip process terminated abnormally\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    scratch_dir dir;
    write_file(dir / "a", "program");
    write_file(dir / "c", "second");
    shell("mkdir '" + dir.path + "/t'");
    run_spec spec =
        install_spec(dir.path, concat(concat({"-s", "-v"}, c.extra_args), {"a", "c", "t"}));
    fake_strip(dir, spec.env, c.body);
    run_result r = run_process(spec);
    EXPECT_EQ(r.status, 1);
    std::string both = std::string(c.err) + c.err;
    EXPECT_EQ(r.err, both);
    // A file that failed is not announced; its private directory is gone.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(entry_names(dir / "t"), std::vector<std::string>{});
    EXPECT_EQ(read_file(dir / "a"), "program");
  }
}

// The strip program runs inside a private directory in DEST's directory
// (mode 0700, this user's), on ./NAME: no name that another user can change
// is on its way to the file.
TEST(InstallStrip, StripGetsOneSafeFileName) {
  struct name_case {
    const char* dest;
    const char* argument;
    const char* parent;
  } cases[] = {
      {"-x", "./-x", ""},
      {"plain", "./plain", ""},
      {"sub/-y", "./-y", "/sub"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dest);
    scratch_dir dir;
    write_file(dir / "a", "program");
    shell("mkdir '" + dir.path + "/sub'");
    run_spec spec = install_spec(dir.path, {"-s", "--", "a", c.dest});
    // The stand-in records its arguments and where it ran, and changes the
    // file, as strip does.
    fake_strip(dir, spec.env,
               "printf '%s|' \"$#\" \"$@\" > '" + (dir / "args") + "'; " + "stat -c '%a %u' . > '" +
                   (dir / "where") + "'; " + "dirname \"$(pwd)\" >> '" + (dir / "where") +
                   "'; printf stripped > \"$1\"");
    run_result r = run_process(spec);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "args"), std::string("1|") + c.argument + "|");
    EXPECT_EQ(read_file(dir / "where"),
              "700 " + std::to_string(geteuid()) + "\n" + dir.path + c.parent + "\n");
    EXPECT_EQ(read_file(dir / c.dest), "stripped");
    EXPECT_EQ(status_of(dir / c.dest).st_mode & 07777, 0755u);
    EXPECT_EQ(entry_names(dir / "sub").size(), c.parent[0] ? 1u : 0u);
  }
}

// The strip program inherits no descriptor of install's, not even the target
// directory's when install was started with standard input closed.
TEST(InstallStrip, StripProgramInheritsNoDescriptor) {
  scratch_dir dir;
  write_file(dir / "a", "program");
  shell("mkdir '" + dir.path + "/t'");
  run_spec spec = install_spec(dir.path, {"-s", "-t", "t", "a"});
  spec.in = stream_setup::closed;
  fake_strip(dir, spec.env,
             "for f in /proc/$$/fd/*; do readlink \"$f\"; done > '" + dir.path + "/fds'");
  run_result r = run_process(spec);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string fds = read_file(dir / "fds");
  EXPECT_EQ(fds.find(dir / "t\n"), std::string::npos) << fds;
}

// The strip child cannot be started or waited for: the file is removed.
TEST(InstallStrip, ForkAndWaitFailuresLeaveNoFile) {
  SKIP_WITHOUT_STRACE();
  struct fault_case {
    const char* injection;
    const char* err;
  } cases[] = {
      {"inject=clone:error=EAGAIN",
       "install: fork system call failed: Resource temporarily unavailable\n"},
      {"inject=wait4:error=ECHILD", "install: waiting for strip: No child processes\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.injection);
    scratch_dir dir;
    write_file(dir / "a", "program");
    run_spec spec = install_spec(dir.path, {"-s", "a", "b"});
    run_under_strace(spec, {"-e", c.injection});
    fake_strip(dir, spec.env, "exit 0");
    run_result r = run_process(spec);
    EXPECT_EQ(r.status, 1);
    // The program name as invoked is the full path here.
    std::string err = c.err;
    err.replace(0, 7, INSTALL_PROGRAM);
    // A child that could not be waited for may still be running, and may
    // say so, once its directory is gone.
    EXPECT_EQ(r.err.substr(0, err.size()), err);
    EXPECT_FALSE(exists(dir / "b"));
    EXPECT_EQ(entry_names(dir.path), (std::vector<std::string>{"a", "bin"}));
  }
}

// The copy's last close fails before the strip: the strip program is not
// run, no backup is made, and the old file stays.
TEST(InstallStrip, FailedCloseBeforeTheStripKeepsTheOldFile) {
  scratch_dir dir;
  write_file(dir / "a", "program");
  write_file(dir / "b", "old");
  ino_t old_ino = status_of(dir / "b").st_ino;
  run_spec spec = install_spec(dir.path, {"-v", "-b", "-s", "a", "b"});
  preload_double(spec.env, "transfer_faults");
  set_env(spec.env, "TRANSFER_FAULT_CLOSE", "/b");
  fake_strip(dir, spec.env, "echo stripped > \"$1\"; touch '" + (dir / "ran") + "'");
  run_result r = run_process(spec);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "install: failed to close 'b': Input/output error\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(exists(dir / "ran"));
  EXPECT_EQ(read_file(dir / "b"), "old");
  EXPECT_EQ(status_of(dir / "b").st_ino, old_ino);
  EXPECT_EQ(entry_names(dir.path), (std::vector<std::string>{"a", "b", "bin"}));
}

// Setting the source's times on the stripped file fails: the owner and mode
// steps are skipped and nothing is installed.
TEST(InstallStrip, TimesFailureAfterStripInstallsNothing) {
  SKIP_WITHOUT_STRACE();
  scratch_dir dir;
  write_file(dir / "a", "program");
  run_spec spec = install_spec(dir.path, {"-s", "-p", "-m", "644", "a", "b"});
  // The copy engine stamps the new file first; the second call is the one
  // after stripping.
  run_under_strace(spec, {"-e", "trace=utimensat", "-e", "inject=utimensat:error=EPERM:when=2"});
  fake_strip(dir, spec.env, "exit 0");
  run_result r = run_process(spec);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string(INSTALL_PROGRAM) +
                       ": cannot set timestamps for 'b': Operation not permitted\n");
  EXPECT_EQ(entry_names(dir.path), (std::vector<std::string>{"a", "bin"}));
}

// -D with absolute names walks away from the starting directory; a strip
// program named relative to it is still found there.
TEST(InstallStrip, RelativeStripProgramAfterAnAbsoluteWalk) {
  scratch_dir dir;
  write_file(dir / "src", "data");
  ASSERT_EQ(mkdir((dir / "tools").c_str(), 0755), 0);
  write_file(dir / "tools/strip", "#!/bin/sh\nprintf stripped > \"$1\"\n", 0755);
  run_result r = run_install(
      dir.path, {"-D", "-s", "--strip-program=./tools/strip", dir / "src", dir / "a/b/dst"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "a/b/dst"), "stripped");
}

}  // namespace
