// SPDX-License-Identifier: MIT
// When install loads libselinux: only where the kernel registers selinuxfs or
// libselinux's functions are already in the process, and a library or
// function that cannot be had means SELinux is off.  The dynamic loader's
// own record (LD_DEBUG=files) tells whether the library was loaded.
#include <glob.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/install_runs.h"
#include "tests/support/process_runner.h"
#include "tests/support/scratch.h"

namespace {

const std::string preserve_ignored =
    "install: WARNING: ignoring --preserve-context; this kernel is not SELinux-enabled\n";

// What the dynamic loader recorded (one file per process, under the prefix
// ld) for the processes that ran install, named as the loader names it (its
// argv[0]); other programs of a run, such as mount, load libselinux too.
std::string install_record(const std::string& prefix, const std::string& install_name) {
  std::string record;
  glob_t found;
  if (glob((prefix + ".*").c_str(), 0, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc; ++i) {
      std::string one = read_file(found.gl_pathv[i]);
      if (one.find("initialize program: " + install_name + "\n") != std::string::npos)
        record += one;
    }
  }
  globfree(&found);
  return record;
}

bool loaded_selinux(const std::string& record) {
  return record.find("file=libselinux.so") != std::string::npos;
}

void record_loading(run_spec& spec, const scratch_dir& dir) {
  set_env(spec.env, "LD_DEBUG", "files");
  set_env(spec.env, "LD_DEBUG_OUTPUT", dir / "ld");
}

// The kernel's list of file systems decides, seen through a private mount
// namespace in which /proc/filesystems is a prepared copy.  Without a
// mounted selinuxfs the library itself then says SELinux is off.
TEST(SelinuxLibraryLoading, OnlyWhereTheKernelRegistersSelinuxfs) {
  if (geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root";
  if (access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "no unshare";
  const std::string registered = read_file("/proc/filesystems");
  if (registered.find("\tselinuxfs\n") != std::string::npos)
    GTEST_SKIP() << "this kernel has SELinux";
  struct loading_case {
    const char* label;
    std::string filesystems;
    bool loaded;
  };
  const std::vector<loading_case> cases = {
      {"as the kernel has it", registered, false},
      {"with selinuxfs", registered + "nodev\tselinuxfs\n", true},
      {"selinuxfs first, lines of any length",
       "nodev\tselinuxfs\n" + std::string(5000, 'x') + "\n" + registered, true},
      {"selinuxfs after a read's worth", std::string(4090, 'x') + "\nnodev\tselinuxfs\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    scratch_dir dir;
    write_file(dir / "src", "data\n");
    write_file(dir / "filesystems", c.filesystems);
    run_spec spec = install_spec(dir.path, {});
    spec.program = "/usr/bin/unshare";
    spec.argv = {"unshare",
                 "-m",
                 "--propagation",
                 "private",
                 "/bin/sh",
                 "-c",
                 "mount --bind \"$0\" /proc/filesystems && exec \"$@\"",
                 dir / "filesystems",
                 INSTALL_PROGRAM,
                 "--preserve-context",
                 "src",
                 "dest"};
    record_loading(spec, dir);
    run_result r = run_process(spec);
    if (r.status != 0 && r.err.find("mount") != std::string::npos)
      GTEST_SKIP() << "no private mount namespace here: " << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    // The shell passes the program's path as its name.
    EXPECT_EQ(r.err, INSTALL_PROGRAM + preserve_ignored.substr(std::string("install").size()));
    EXPECT_EQ(read_file(dir / "dest"), "data\n");
    EXPECT_EQ(loaded_selinux(install_record(dir / "ld", INSTALL_PROGRAM)), c.loaded);
  }
}

// A stand-in for libselinux in the process makes install load the library
// for the functions the stand-in lacks; without the library those are
// missing, and install runs as without SELinux.
TEST(SelinuxLibraryLoading, StandInWithoutTheLibraryMeansSelinuxOff) {
  struct stand_in_case {
    const char* label;
    const char* option;
    bool library;
    std::string err;
  };
  const std::vector<stand_in_case> cases = {
      {"preserving, with the library", "--preserve-context", true, ""},
      {"preserving, without the library", "--preserve-context", false, preserve_ignored},
      {"a fixed context, without the library", "--context=u:r:t:s0", false,
       "install: warning: ignoring --context; it requires an SELinux-enabled kernel\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    scratch_dir dir;
    write_file(dir / "src", "data\n");
    run_spec spec = install_spec(dir.path, {c.option, "src", "dest"});
    preload_double(spec.env, "selinux_double");
    set_env(spec.env, "SELINUX_DOUBLE_LOG", dir / "calls");
    if (!c.library) set_env(spec.env, "SELINUX_DOUBLE_NO_LIBRARY", "1");
    record_loading(spec, dir);
    run_result r = run_process(spec);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(read_file(dir / "dest"), "data\n");
    EXPECT_EQ(loaded_selinux(install_record(dir / "ld", "install")), c.library);
    // Without SELinux no creation context is ever set.
    EXPECT_EQ(exists(dir / "calls"), c.library);
  }
}

}  // namespace
