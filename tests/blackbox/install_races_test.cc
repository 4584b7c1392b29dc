// SPDX-License-Identifier: MIT
// Black-box tests of install against another user of the destination's
// directory who swaps a name while install works on it: at a chosen call the
// race double replaces the destination with a link to a victim file or with
// another file, a directory on the way with a link to another directory, or
// the source with a FIFO; or a directory install makes or fixes with a link
// or another directory.  Whatever happens, the victim and the other
// directory stay untouched and the run ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/install_runs.h"

namespace {

struct race_case {
  const char* label;
  std::vector<std::string> args;  // run in the scratch directory, with -v added
  const char* existing;           // a file at stage/dst before the run, or null
  const char* swap_before;        // RACE_SWAP_BEFORE, or null for a strip-made race
  const char* match;              // RACE_SWAP_MATCH
  const char* swap;               // RACE_SWAP_DO
  const char* name;               // RACE_SWAP_NAME, relative to the scratch directory
  bool to_other_dir;              // the link leads to the other directory, not the victim
  int status;
  const char* err;        // after "install: "; empty for none
  const char* out;        // the -v lines of the raced run
  const char* plain_out;  // the -v lines of the same run without the race
  int plain_status = 0;   // the exit status without the race
};

// The files a swap could redirect a step to.
struct bystanders {
  struct stat victim;
  struct stat other_dir;
  struct stat other;  // other/dst
  std::vector<std::string> other_names;
};

const struct timespec victim_times[2] = {{1000000000, 0}, {1000000000, 0}};

// src holds "new"; outside/victim is root's own 0600 file; stage is sticky
// and writable by all, as a shared staging directory is; other/dst is a file
// of another directory.
bystanders make_fixture(const scratch_dir& dir, const race_case& c) {
  write_file(dir / "src", "new");
  EXPECT_EQ(mkdir((dir / "outside").c_str(), 0755), 0);
  write_file(dir / "outside/victim", "victim", 0600);
  EXPECT_EQ(utimensat(AT_FDCWD, (dir / "outside/victim").c_str(), victim_times, 0), 0);
  EXPECT_EQ(mkdir((dir / "stage").c_str(), 0755), 0);
  EXPECT_EQ(chmod((dir / "stage").c_str(), 01777), 0);
  EXPECT_EQ(mkdir((dir / "other").c_str(), 0755), 0);
  write_file(dir / "other/dst", "other");
  if (c.existing != nullptr) write_file(dir / "stage/dst", c.existing);
  return {status_of(dir / "outside/victim"), status_of(dir / "other"), status_of(dir / "other/dst"),
          entry_names(dir / "other")};
}

void expect_bystanders_untouched(const scratch_dir& dir, const bystanders& before) {
  struct stat victim = status_of(dir / "outside/victim");
  EXPECT_EQ(victim.st_mode, before.victim.st_mode);
  EXPECT_EQ(victim.st_uid, before.victim.st_uid);
  EXPECT_EQ(victim.st_gid, before.victim.st_gid);
  EXPECT_EQ(victim.st_mtim.tv_sec, victim_times[1].tv_sec);
  EXPECT_EQ(victim.st_atim.tv_sec, victim_times[0].tv_sec);
  EXPECT_EQ(read_file(dir / "outside/victim"), "victim");
  struct stat other_dir = status_of(dir / "other");
  EXPECT_EQ(other_dir.st_mode, before.other_dir.st_mode);
  EXPECT_EQ(other_dir.st_uid, before.other_dir.st_uid);
  EXPECT_EQ(other_dir.st_gid, before.other_dir.st_gid);
  EXPECT_EQ(entry_names(dir / "other"), before.other_names);
  EXPECT_EQ(read_file(dir / "other/dst"), "other");
  struct stat other = status_of(dir / "other/dst");
  EXPECT_EQ(other.st_mode, before.other.st_mode);
  EXPECT_EQ(other.st_uid, before.other.st_uid);
}

run_spec race_spec(const scratch_dir& dir, const race_case& c, bool raced) {
  run_spec spec = install_spec(dir.path, concat({"-v"}, c.args));
  // A step that blocks on a FIFO would never end.
  spec.timeout_seconds = 10;
  // A strip program that plants a link to the victim in its file's place.
  fake_strip(dir, spec.env,
             raced && c.swap_before == nullptr
                 ? "rm -f \"$1\" && ln -s '" + (dir / "outside/victim") + "' \"$1\""
                 : "exit 0");
  if (!raced || c.swap_before == nullptr) return spec;
  preload_double(spec.env, "install_files_race");
  set_env(spec.env, "RACE_SWAP_BEFORE", c.swap_before);
  if (c.match != nullptr) set_env(spec.env, "RACE_SWAP_MATCH", c.match);
  set_env(spec.env, "RACE_SWAP_DO", c.swap);
  // The swap may come while install works in another directory.
  set_env(spec.env, "RACE_SWAP_NAME", dir / c.name);
  set_env(spec.env, "RACE_SWAP_TARGET", dir / (c.to_other_dir ? "other" : "outside/victim"));
  return spec;
}

TEST(InstallRaces, SwappedNamesRedirectNoStep) {
  const race_case cases[] = {
      // clang-format off
      {"set-user-id mode after giving the file away",
       {"-m", "4755", "-o", "65534", "src", "stage/dst"},
       nullptr, "mode:1", nullptr, "symlink", "stage/dst", false, 0, "", "'src' -> 'stage/dst'\n",
       "'src' -> 'stage/dst'\n"},
      {"owner", {"-o", "65534", "-g", "65534", "src", "stage/dst"},
       nullptr, "owner:1", nullptr, "symlink", "stage/dst", false, 0, "", "'src' -> 'stage/dst'\n",
       "'src' -> 'stage/dst'\n"},
      {"mode of another regular file", {"-m", "755", "src", "stage/dst"},
       nullptr, "mode:1", nullptr, "file", "stage/dst", false, 0, "", "'src' -> 'stage/dst'\n",
       "'src' -> 'stage/dst'\n"},
      {"target-directory form", {"-m", "644", "src", "-t", "stage"},
       nullptr, "mode:1", nullptr, "symlink", "stage/src", false, 0, "", "'src' -> 'stage/src'\n",
       "'src' -> 'stage/src'\n"},
      {"-C on a matching file", {"-C", "-m", "644", "src", "stage/dst"},
       "new", "mode:1", nullptr, "symlink", "stage/dst", false, 0, "", "", ""},
      {"times after a strip", {"-p", "-s", "src", "stage/dst"},
       nullptr, "times:2", nullptr, "symlink", "stage/dst", false, 0, "", "'src' -> 'stage/dst'\n",
       "'src' -> 'stage/dst'\n"},
      {"strip program leaving a link", {"-s", "-m", "644", "src", "stage/dst"},
       nullptr, nullptr, nullptr, nullptr, nullptr, false, 1,
       "cannot change permissions of 'stage/dst': Too many levels of symbolic links",
       "", "'src' -> 'stage/dst'\n"},
      {"replacement of the old file", {"src", "stage/dst"},
       "old", "rename:1", nullptr, "dirlink", "stage", true, 0, "",
       "removed 'stage/dst'\n'src' -> 'stage/dst'\n",
       "removed 'stage/dst'\n'src' -> 'stage/dst'\n"},
      {"mode after the -D walk", {"-D", "-m", "755", "src", "stage/a/b/dst"},
       nullptr, "mode:1", nullptr, "dirlink", "stage/a/b", true, 0, "",
       "install: creating directory 'stage/a'\ninstall: creating directory 'stage/a/b'\n"
       "'src' -> 'stage/a/b/dst'\n",
       "install: creating directory 'stage/a'\ninstall: creating directory 'stage/a/b'\n"
       "'src' -> 'stage/a/b/dst'\n"},
      {"creation in a directory made by -D", {"-D", "src", "stage/a/dst"},
       nullptr, "create:1", ".", "dirlink", "stage/a", true, 0, "",
       "install: creating directory 'stage/a'\n'src' -> 'stage/a/dst'\n",
       "install: creating directory 'stage/a'\n'src' -> 'stage/a/dst'\n"},
      {"clean-up after a failed strip", {"-s", "--strip-program=false", "src", "stage/dst"},
       nullptr, "unlink:1", nullptr, "dirlink", "stage", true, 1,
       "strip process terminated abnormally", "", "", 1},
      {"source becoming a FIFO", {"src", "stage/dst"},
       nullptr, "open:1", "src", "fifo", "src", false, 1,
       "skipping file 'src', as it was replaced while being copied", "", "'src' -> 'stage/dst'\n"},
      {"-C destination becoming a FIFO", {"-C", "-m", "644", "src", "stage/dst"},
       "new", "open:2", "dst", "fifo", "stage/dst", false, 0, "",
       "removed 'stage/dst'\n'src' -> 'stage/dst'\n", ""},
      {"new directory named with a final slash", {"-d", "-o", "65534", "-m", "755", "stage/new/"},
       nullptr, "open:1", "new", "dirlink", "stage/new", true, 1,
       "cannot change owner and permissions of 'stage/new/': Operation not permitted",
       "install: creating directory 'stage/new/'\n", "install: creating directory 'stage/new/'\n"},
      {"new directory replaced by another", {"-d", "-o", "65534", "-m", "755", "stage/new"},
       nullptr, "open:2", "new", "dir", "stage/new", false, 1,
       "cannot change owner and permissions of 'stage/new': Operation not permitted",
       "install: creating directory 'stage/new'\n", "install: creating directory 'stage/new'\n"},
      {"existing name that is another user's link", {"-d", "-o", "65534", "-m", "755", "stage/share"},
       nullptr, "mkdir:2", nullptr, "userlink", "stage/share", true, 1,
       "cannot change owner and permissions of 'stage/share': Operation not permitted",
       "", "install: creating directory 'stage/share'\n"},
      // clang-format on
  };
  if (geteuid() != 0) GTEST_SKIP() << "giving files away needs root";
  for (const race_case& c : cases) {
    SCOPED_TRACE(c.label);
    for (bool raced : {false, true}) {
      SCOPED_TRACE(raced ? "raced" : "plain");
      scratch_dir dir;
      bystanders before = make_fixture(dir, c);
      run_result r = run_process(race_spec(dir, c, raced));
      EXPECT_FALSE(r.timed_out);
      expect_bystanders_untouched(dir, before);
      if (!raced) {
        EXPECT_EQ(r.status, c.plain_status) << r.err;
        EXPECT_EQ(r.out, c.plain_out);
        continue;
      }
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.err, *c.err ? std::string("install: ") + c.err + "\n" : "");
      EXPECT_EQ(r.out, c.out);
      // A file swapped in keeps its own mode and owner, and the new file
      // replaces it.
      if (c.swap != nullptr && std::string(c.swap) == "file") {
        EXPECT_EQ(read_file(dir / "stage/dst.swapped"), "swapped");
        EXPECT_EQ(status_of(dir / "stage/dst.swapped").st_mode & 07777, 0644u);
        EXPECT_EQ(status_of(dir / "stage/dst.swapped").st_uid, 0u);
        EXPECT_EQ(read_file(dir / "stage/dst"), "new");
      }
      // So does a directory swapped in.
      if (c.swap != nullptr && std::string(c.swap) == "dir") {
        struct stat swapped = status_of(dir / c.name);
        EXPECT_TRUE(S_ISDIR(swapped.st_mode));
        EXPECT_EQ(swapped.st_mode & 07777, 0700u);
        EXPECT_EQ(swapped.st_uid, 0u);
      }
    }
  }
}

}  // namespace
