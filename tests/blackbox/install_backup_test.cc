// Black-box tests of backups made while installing: the kinds and their
// names, the guard against backing up over the source, the backup put back
// when the copy fails, and the cases where a replaced destination could take
// data with it.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/install_files_helpers.h"
#include "tests/support/strace_runs.h"

namespace {

TEST(InstallBackup, KindsAndNames) {
  struct backup_case {
    const char* label;
    std::vector<std::string> args;
    std::vector<std::string> env;                          // NAME=value
    std::vector<std::pair<std::string, std::string>> before;  // existing files
    std::vector<std::pair<std::string, std::string>> after;   // expected contents
  } cases[] = {
      {"simple", {"-b", "a", "b"}, {}, {{"b", "old"}}, {{"b", "new"}, {"b~", "old"}}},
      {"simple replaces an older backup", {"--backup=simple", "a", "b"}, {},
       {{"b", "old"}, {"b~", "older"}}, {{"b", "new"}, {"b~", "old"}}},
      {"suffix option", {"-S", ".orig", "a", "b"}, {}, {{"b", "old"}},
       {{"b", "new"}, {"b.orig", "old"}}},
      {"suffix from the environment", {"-b", "a", "b"}, {"SIMPLE_BACKUP_SUFFIX=.bak"},
       {{"b", "old"}}, {{"b", "new"}, {"b.bak", "old"}}},
      {"numbered, first", {"--backup=numbered", "a", "b"}, {}, {{"b", "old"}},
       {{"b", "new"}, {"b.~1~", "old"}}},
      {"numbered, next after the highest", {"--backup=t", "a", "b"}, {},
       {{"b", "old"}, {"b.~1~", "1"}, {"b.~9~", "9"}, {"b.~01~", "x"}},
       {{"b", "new"}, {"b.~10~", "old"}, {"b.~9~", "9"}}},
      {"existing without numbered backups", {"--backup=existing", "a", "b"}, {},
       {{"b", "old"}}, {{"b", "new"}, {"b~", "old"}}},
      {"existing with numbered backups", {"--backup=nil", "a", "b"}, {},
       {{"b", "old"}, {"b.~1~", "1"}}, {{"b", "new"}, {"b.~2~", "old"}}},
      {"version control from the environment", {"-b", "a", "b"}, {"VERSION_CONTROL=numbered"},
       {{"b", "old"}}, {{"b", "new"}, {"b.~1~", "old"}}},
      {"none removes", {"--backup=none", "a", "b"}, {}, {{"b", "old"}}, {{"b", "new"}}},
      {"into a directory", {"-b", "a", "t"}, {}, {{"t/a", "old"}},
       {{"t/a", "new"}, {"t/a~", "old"}}},
      {"no destination yet", {"-b", "a", "b"}, {}, {}, {{"b", "new"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    scratch_dir dir;
    shell("mkdir '" + dir.path + "/t'");
    write_file(dir / "a", "new");
    for (const auto& [name, content] : c.before) write_file(dir / name, content);
    run_spec spec = install_spec(dir, c.args);
    for (const auto& setting : c.env) {
      auto eq = setting.find('=');
      set_env(spec.env, setting.substr(0, eq), setting.substr(eq + 1));
    }
    run_result r = run_process(spec);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const auto& [name, content] : c.after) EXPECT_EQ(read_file(dir / name), content) << name;
    // Nothing else appeared: the before set plus at most the new backup.
    int expected = 0;
    for (const auto& [name, content] : c.before) expected += name.find('/') == std::string::npos;
    for (const auto& [name, content] : c.after) {
      bool listed = false;
      for (const auto& [old_name, old_content] : c.before) listed |= old_name == name;
      expected += !listed && name.find('/') == std::string::npos;
    }
    std::string count_command = "test $(ls -A '" + dir.path + "' | grep -v '^[at]$' | wc -l) -eq " +
                                std::to_string(expected);
    EXPECT_EQ(shell(count_command), 0) << "unexpected files in " << dir.path;
  }
}

TEST(InstallBackup, RefusesToBackUpOverTheSource) {
  scratch_dir dir;
  write_file(dir / "b", "destination");
  write_file(dir / "b~", "source");
  run_result r = run_install(dir, {"-b", "b~", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "install: backing up 'b' might destroy source;  'b~' not copied\n");
  EXPECT_EQ(read_file(dir / "b"), "destination");
  EXPECT_EQ(read_file(dir / "b~"), "source");

  // Numbered backups cannot hit the source: no guard.
  r = run_install(dir, {"--backup=numbered", "b~", "b"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "b"), "source");
  EXPECT_EQ(read_file(dir / "b.~1~"), "destination");
}

// What a directory holds: each name with its content, "-> TARGET" for a
// symbolic link, "(socket)" for a socket, and " (N links)" after the content of a file with several.
std::map<std::string, std::string> listing(const std::string& path) {
  std::map<std::string, std::string> entries;
  DIR* d = opendir(path.c_str());
  if (d == nullptr) return entries;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string full = path + "/" + name;
    struct stat st = status_of(full);
    if (S_ISSOCK(st.st_mode)) {
      entries[name] = "(socket)";
    } else if (S_ISLNK(st.st_mode)) {
      char target[4096];
      ssize_t n = readlink(full.c_str(), target, sizeof target);
      entries[name] = "-> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else {
      entries[name] = read_file(full);
      if (st.st_nlink > 1) entries[name] += " (" + std::to_string(st.st_nlink) + " links)";
    }
  }
  closedir(d);
  return entries;
}

// Commands that would replace a destination at the cost of other data: the
// files before, the status and message, and the files after.
TEST(InstallKeepsData, ReplacingNeverTakesOtherDataWithIt) {
  long name_max;
  {
    scratch_dir probe;
    name_max = pathconf(probe.path.c_str(), _PC_NAME_MAX);
  }
  ASSERT_GT(name_max, 16);
  // One byte short of the limit: the "~" of its simple backup is one too
  // many, so that name is cut to make room for it.
  const std::string longest(static_cast<size_t>(name_max - 1), 'n');
  const std::string cut = std::string(static_cast<size_t>(name_max - 2), 'n') + "~";
  struct data_case {
    const char* label;
    std::vector<std::string> args;
    // Made in order: "-> TARGET" is a symbolic link, "= NAME" a hard link to
    // an earlier entry, "(socket)" a socket, anything else a file's content.
    std::vector<std::pair<std::string, std::string>> before;
    int status;
    std::string err;
    std::map<std::string, std::string> after;  // as listing() shows them
    std::string out = "";
    // The errno with which the data copy fails (copy_file_range), or none.
    std::string copy_fault = "";
  } cases[] = {
      {"source reached through a link to the backup name",
       {"-b", "y", "x"},
       {{"x", "destination"}, {"x~", "source"}, {"y", "-> x~"}},
       1,
       "install: backing up 'x' might destroy source;  'y' not copied\n",
       {{"x", "destination"}, {"x~", "source"}, {"y", "-> x~"}}},
      {"cut backup name taken by another file",
       {"--backup=existing", "a", longest},
       {{"a", "new"}, {longest, "old"}, {cut, "unrelated"}},
       1,
       "install: cannot backup '" + longest + "': File exists\n",
       {{"a", "new"}, {longest, "old"}, {cut, "unrelated"}}},
      {"source through a link to its own directory",
       {"here/x", "x"},
       {{"here", "-> ."}, {"x", "data"}, {"x2", "= x"}},
       1,
       "install: 'here/x' and 'x' are the same file\n",
       {{"here", "-> ."}, {"x", "data (2 links)"}, {"x2", "data (2 links)"}}},
      {"source that cannot be opened",
       {"-v", "-b", "--debug", "s", "d"},
       {{"s", "(socket)"}, {"d", "old"}},
       1,
       "install: cannot open 's' for reading: No such device or address\n",
       {{"s", "(socket)"}, {"d", "old"}}},
      {"failed strip with a backup",
       {"-v", "-b", "-s", "--strip-program=false", "a", "d"},
       {{"a", "new"}, {"d", "old"}},
       1,
       "install: strip process terminated abnormally\n",
       {{"a", "new"}, {"d", "old"}},
       "'a' -> 'd' (backup: 'd~')\n'd~' -> 'd' (unbackup)\n"},
      {"copy failing midway into a new name",
       {"-v", "a", "n"},
       {{"a", "new"}},
       1,
       "install: error copying 'a' to 'n': No space left on device\n",
       {{"a", "new"}},
       "'a' -> 'n'\n",
       "28"},
      {"copy failing midway over an old file, whose content goes by design",
       {"-v", "a", "d"},
       {{"a", "new"}, {"d", "old"}},
       1,
       "install: error copying 'a' to 'd': No space left on device\n",
       {{"a", "new"}},
       "removed 'd'\n'a' -> 'd'\n",
       "28"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    scratch_dir dir;
    for (const auto& [name, content] : c.before) {
      std::string path = dir / name;
      if (content.rfind("-> ", 0) == 0) {
        ASSERT_EQ(symlink(content.c_str() + 3, path.c_str()), 0);
      } else if (content.rfind("= ", 0) == 0) {
        ASSERT_EQ(link((dir / content.substr(2)).c_str(), path.c_str()), 0);
      } else if (content == "(socket)") {
        ASSERT_TRUE(make_socket(path));
      } else {
        write_file(path, content);
      }
    }
    run_spec spec = install_spec(dir, c.args);
    if (!c.copy_fault.empty()) {
      preload_double(spec.env, "transfer_faults");
      set_env(spec.env, "TRANSFER_FAULT_COPY_RANGE", c.copy_fault);
    }
    run_result r = run_process(spec);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(listing(dir.path), c.after);
  }
}

// A copy that fails after the backup was made puts the backup back.
TEST(InstallBackup, FailedCopyPutsTheBackupBack) {
  struct unbackup_case {
    const char* label;
    std::vector<std::string> args;
    const char* out;
    const char* backup;
  } cases[] = {
      {"simple", {"-v", "-b", "secret", "b"},
       "'secret' -> 'b' (backup: 'b~')\n'b~' -> 'b' (unbackup)\n", "b~"},
      {"numbered into a directory", {"-v", "--backup=numbered", "secret", "t"},
       "'secret' -> 't/secret' (backup: 't/secret.~1~')\n't/secret.~1~' -> 't/secret' "
       "(unbackup)\n",
       "t/secret.~1~"},
      {"quiet", {"-b", "secret", "b"}, "", "b~"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    scratch_dir dir;
    ASSERT_EQ(mkdir((dir / "t").c_str(), 0755), 0);
    write_file(dir / "secret", "new");
    write_file(dir / "b", "old");
    write_file(dir / "t/secret", "old");
    std::string dest = c.args.back() == "t" ? "t/secret" : "b";
    ino_t old_ino = status_of(dir / dest).st_ino;
    // The source opens fine; writing its data fails.
    run_spec spec = install_spec(dir, c.args);
    preload_double(spec.env, "transfer_faults");
    set_env(spec.env, "TRANSFER_FAULT_COPY_RANGE", "28");
    run_result r = run_process(spec);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "install: error copying 'secret' to '" + dest +
                         "': No space left on device\n");
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(read_file(dir / dest), "old");
    EXPECT_EQ(status_of(dir / dest).st_ino, old_ino);
    EXPECT_FALSE(exists(dir / c.backup));
  }
}

// When the backup cannot be put back, that is reported and the backup stays;
// the incomplete copy is removed.
TEST(InstallBackup, FailedUnbackupIsReported) {
  SKIP_WITHOUT_STRACE();
  scratch_dir dir;
  write_file(dir / "secret", "new");
  write_file(dir / "b", "old");
  run_spec spec;
  spec.program = INSTALL_PROGRAM;
  spec.argv = {"install", "-v", "-b", "secret", "b"};
  // The first rename makes the backup, the second would put it back.
  run_under_strace(spec, {"-e", "inject=copy_file_range:error=ENOSPC", "-e",
                          "inject=renameat:error=EXDEV:when=2"});
  spec.cwd = dir.path;
  run_result r = run_process(spec);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "'secret' -> 'b' (backup: 'b~')\n");
  std::string program = INSTALL_PROGRAM;
  EXPECT_EQ(r.err, program + ": error copying 'secret' to 'b': No space left on device\n" +
                       program + ": cannot un-backup 'b': Invalid cross-device link\n");
  EXPECT_FALSE(exists(dir / "b"));
  EXPECT_EQ(read_file(dir / "b~"), "old");
}

}  // namespace
