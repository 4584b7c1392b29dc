// SPDX-License-Identifier: MIT
// Black-box tests of backups made while installing: the kinds and their
// names, the control words and suffixes from options and environment, the
// guard against backing up over the source, no backup for a copy that
// fails, and the cases where a replaced destination could take data with
// it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/install_runs.h"
#include "tests/support/strace_runs.h"

namespace {

// One run in a fresh scratch directory: what is there before, the command,
// and the status, diagnostics, output and directory contents afterwards.
struct install_case {
  const char* label;
  std::vector<std::string> args;
  // Made in order: "-> TARGET" is a symbolic link, "= NAME" a hard link to
  // an earlier entry, "(socket)" a socket, "(directory)" a directory,
  // anything else a file's content.
  std::vector<std::pair<std::string, std::string>> before;
  int status;
  std::string err;
  std::map<std::string, std::string> after;  // as listing() shows them
  std::vector<std::string> env = {};         // NAME=value
  std::string out = "";
  // The errno with which the data copy fails (copy_file_range), or none.
  std::string copy_fault = "";
};

void make_entries(const scratch_dir& dir,
                  const std::vector<std::pair<std::string, std::string>>& entries) {
  for (const auto& [name, content] : entries) {
    std::string path = dir / name;
    if (content.rfind("-> ", 0) == 0) {
      ASSERT_EQ(symlink(content.c_str() + 3, path.c_str()), 0) << name;
    } else if (content.rfind("= ", 0) == 0) {
      ASSERT_EQ(link((dir / content.substr(2)).c_str(), path.c_str()), 0) << name;
    } else if (content == "(socket)") {
      ASSERT_TRUE(make_socket(path)) << name;
    } else if (content == "(directory)") {
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << name;
    } else {
      write_file(path, content);
    }
  }
}

// What a directory holds, subdirectories included ("t/a"): each name with
// its content, "-> TARGET" for a symbolic link, "(socket)", "(directory)",
// and " (N links)" after the content of a file with several.
std::map<std::string, std::string> listing(const std::string& path,
                                           const std::string& prefix = "") {
  std::map<std::string, std::string> entries;
  for (const std::string& name : entry_names(path)) {
    std::string full = path + "/" + name;
    std::string& entry = entries[prefix + name];
    struct stat st = status_of(full);
    if (S_ISSOCK(st.st_mode)) {
      entry = "(socket)";
    } else if (S_ISLNK(st.st_mode)) {
      char target[4096];
      ssize_t n = readlink(full.c_str(), target, sizeof target);
      entry = "-> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else if (S_ISDIR(st.st_mode)) {
      entry = "(directory)";
      entries.merge(listing(full, prefix + name + "/"));
    } else {
      entry = read_file(full);
      if (st.st_nlink > 1) entry += " (" + std::to_string(st.st_nlink) + " links)";
    }
  }
  return entries;
}

void check_runs(const std::vector<install_case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + ": " + describe_args(c.args));
    scratch_dir dir;
    make_entries(dir, c.before);
    run_spec spec = install_spec(dir.path, c.args);
    set_env_assignments(spec.env, c.env);
    if (!c.copy_fault.empty()) {
      preload_double(spec.env, "transfer_faults");
      set_env(spec.env, "TRANSFER_FAULT_COPY_RANGE", c.copy_fault);
    }
    run_result r = run_process(spec);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(listing(dir.path), c.after);
  }
}

TEST(InstallBackup, KindsAndNames) {
  check_runs({
      {"simple",
       {"-b", "a", "b"},
       {{"a", "new"}, {"b", "old"}},
       0,
       "",
       {{"a", "new"}, {"b", "new"}, {"b~", "old"}}},
      {"simple replaces an older backup",
       {"--backup=simple", "a", "b"},
       {{"a", "new"}, {"b", "old"}, {"b~", "older"}},
       0,
       "",
       {{"a", "new"}, {"b", "new"}, {"b~", "old"}}},
      {"suffix option",
       {"-S", ".orig", "a", "b"},
       {{"a", "new"}, {"b", "old"}},
       0,
       "",
       {{"a", "new"}, {"b", "new"}, {"b.orig", "old"}}},
      {"suffix from the environment",
       {"-b", "a", "b"},
       {{"a", "new"}, {"b", "old"}},
       0,
       "",
       {{"a", "new"}, {"b", "new"}, {"b.bak", "old"}},
       {"SIMPLE_BACKUP_SUFFIX=.bak"}},
      {"numbered, first",
       {"--backup=numbered", "a", "b"},
       {{"a", "new"}, {"b", "old"}},
       0,
       "",
       {{"a", "new"}, {"b", "new"}, {"b.~1~", "old"}}},
      {"numbered, next after the highest",
       {"--backup=t", "a", "b"},
       {{"a", "new"}, {"b", "old"}, {"b.~1~", "1"}, {"b.~9~", "9"}, {"b.~01~", "x"}},
       0,
       "",
       {{"a", "new"},
        {"b", "new"},
        {"b.~1~", "1"},
        {"b.~9~", "9"},
        {"b.~01~", "x"},
        {"b.~10~", "old"}}},
      {"existing without numbered backups",
       {"--backup=existing", "a", "b"},
       {{"a", "new"}, {"b", "old"}},
       0,
       "",
       {{"a", "new"}, {"b", "new"}, {"b~", "old"}}},
      {"existing with numbered backups",
       {"--backup=nil", "a", "b"},
       {{"a", "new"}, {"b", "old"}, {"b.~1~", "1"}},
       0,
       "",
       {{"a", "new"}, {"b", "new"}, {"b.~1~", "1"}, {"b.~2~", "old"}}},
      {"version control from the environment",
       {"-b", "a", "b"},
       {{"a", "new"}, {"b", "old"}},
       0,
       "",
       {{"a", "new"}, {"b", "new"}, {"b.~1~", "old"}},
       {"VERSION_CONTROL=numbered"}},
      {"none removes",
       {"--backup=none", "a", "b"},
       {{"a", "new"}, {"b", "old"}},
       0,
       "",
       {{"a", "new"}, {"b", "new"}}},
      {"into a directory",
       {"-b", "a", "t"},
       {{"a", "new"}, {"t", "(directory)"}, {"t/a", "old"}},
       0,
       "",
       {{"a", "new"}, {"t", "(directory)"}, {"t/a", "new"}, {"t/a~", "old"}}},
      {"no destination yet", {"-b", "a", "b"}, {{"a", "new"}}, 0, "", {{"a", "new"}, {"b", "new"}}},
  });
}

// The control words, their abbreviations and VERSION_CONTROL, each seen
// through the backup made of a replaced file.
TEST(InstallBackup, ControlWordsAndAbbreviations) {
  const std::vector<std::pair<std::string, std::string>> before = {{"a", "new"}, {"b", "old"}};
  const std::map<std::string, std::string> numbered = {
      {"a", "new"}, {"b", "new"}, {"b.~1~", "old"}};
  const std::map<std::string, std::string> simple = {{"a", "new"}, {"b", "new"}, {"b~", "old"}};
  const std::map<std::string, std::string> none = {{"a", "new"}, {"b", "new"}};
  check_runs({
      {"nu", {"--backup=nu", "a", "b"}, before, 0, "", numbered},
      {"s", {"--backup=s", "a", "b"}, before, 0, "", simple},
      {"never", {"--backup=never", "a", "b"}, before, 0, "", simple},
      {"o", {"--backup=o", "a", "b"}, before, 0, "", none},
      {"the argument wins over the variable",
       {"--backup=none", "a", "b"},
       before,
       0,
       "",
       none,
       {"VERSION_CONTROL=t"}},
      {"e", {"--backup=e", "a", "b"}, before, 0, "", simple},
      {"ni", {"--backup=ni", "a", "b"}, before, 0, "", simple},
      // An empty argument falls back to VERSION_CONTROL, and without it to
      // "numbered if numbered backups exist".
      {"empty argument, the variable",
       {"--backup=", "a", "b"},
       before,
       0,
       "",
       numbered,
       {"VERSION_CONTROL=numbered"}},
      {"empty argument, no variable", {"--backup=", "a", "b"}, before, 0, "", simple},
      {"-b, empty variable", {"-b", "a", "b"}, before, 0, "", simple, {"VERSION_CONTROL="}},
      {"-b, the variable says off", {"-b", "a", "b"}, before, 0, "", none, {"VERSION_CONTROL=off"}},
      // A later argument replaces an earlier one; -b keeps it.
      {"the last argument",
       {"--backup=off", "--backup=simple", "-b", "a", "b"},
       before,
       0,
       "",
       simple,
       {"VERSION_CONTROL=t"}},
      // Without -b, --backup or -S nothing is backed up.
      {"no backup option",
       {"a", "b"},
       before,
       0,
       "",
       none,
       {"VERSION_CONTROL=t", "SIMPLE_BACKUP_SUFFIX=.old"}},
  });
}

TEST(InstallBackup, SuffixRules) {
  const std::vector<std::pair<std::string, std::string>> before = {{"a", "new"}, {"b", "old"}};
  auto backed_up_as = [](const std::string& backup) {
    return std::map<std::string, std::string>{{"a", "new"}, {"b", "new"}, {backup, "old"}};
  };
  check_runs({
      {"-S",
       {"-S", ".bak", "a", "b"},
       before,
       0,
       "",
       backed_up_as("b.bak"),
       {"VERSION_CONTROL=simple"}},
      // A suffix ending in "/" is used unchanged: the backup name ends in a
      // slash, which the file system reads as a directory that is not there.
      {"ending in a slash",
       {"--suffix=abc/", "a", "b"},
       before,
       1,
       "install: cannot backup 'b': Not a directory\n",
       {{"a", "new"}, {"b", "old"}},
       {"VERSION_CONTROL=simple"}},
      {"starting with a slash",
       {"-S", "/x", "a", "b"},
       before,
       0,
       "",
       backed_up_as("b~"),
       {"VERSION_CONTROL=simple"}},
      {"with a slash inside",
       {"-S", "a/b", "a", "b"},
       before,
       0,
       "",
       backed_up_as("b~"),
       {"VERSION_CONTROL=simple"}},
      {"slashes only",
       {"-S", "///", "a", "b"},
       before,
       0,
       "",
       backed_up_as("b~"),
       {"VERSION_CONTROL=simple"}},
      {"the variable",
       {"-b", "a", "b"},
       before,
       0,
       "",
       backed_up_as("b.orig"),
       {"VERSION_CONTROL=simple", "SIMPLE_BACKUP_SUFFIX=.orig"}},
      {"the variable empty",
       {"-b", "a", "b"},
       before,
       0,
       "",
       backed_up_as("b~"),
       {"VERSION_CONTROL=simple", "SIMPLE_BACKUP_SUFFIX="}},
      {"the variable with a slash",
       {"-b", "a", "b"},
       before,
       0,
       "",
       backed_up_as("b~"),
       {"VERSION_CONTROL=simple", "SIMPLE_BACKUP_SUFFIX=a/b"}},
      {"-S wins over the variable",
       {"-S", ".s", "a", "b"},
       before,
       0,
       "",
       backed_up_as("b.s"),
       {"VERSION_CONTROL=simple", "SIMPLE_BACKUP_SUFFIX=.v"}},
  });
}

TEST(InstallBackup, RefusesToBackUpOverTheSource) {
  scratch_dir dir;
  write_file(dir / "b", "destination");
  write_file(dir / "b~", "source");
  run_result r = run_install(dir.path, {"-b", "b~", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "install: backing up 'b' might destroy source;  'b~' not copied\n");
  EXPECT_EQ(read_file(dir / "b"), "destination");
  EXPECT_EQ(read_file(dir / "b~"), "source");

  // Numbered backups cannot hit the source: no guard.
  r = run_install(dir.path, {"--backup=numbered", "b~", "b"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "b"), "source");
  EXPECT_EQ(read_file(dir / "b.~1~"), "destination");
}

// Commands that would replace a destination at the cost of other data.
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
  check_runs({
      {"source reached through a link to the backup name",
       {"-b", "y", "x"},
       {{"x", "destination"}, {"x~", "source"}, {"y", "-> x~"}},
       1,
       "install: backing up 'x' might destroy source;  'y' not copied\n",
       {{"x", "destination"}, {"x~", "source"}, {"y", "-> x~"}}},
      {"backup name that is a link to the source",
       {"-b", "s/x~", "x"},
       {{"s", "(directory)"}, {"s/x~", "source"}, {"x", "destination"}, {"x~", "-> s/x~"}},
       1,
       "install: backing up 'x' might destroy source;  's/x~' not copied\n",
       {{"s", "(directory)"}, {"s/x~", "source"}, {"x", "destination"}, {"x~", "-> s/x~"}}},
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
       {{"a", "new"}, {"d", "old"}}},
      {"copy failing midway into a new name",
       {"-v", "a", "n"},
       {{"a", "new"}},
       1,
       "install: error copying 'a' to 'n': No space left on device\n",
       {{"a", "new"}},
       {},
       "",
       "28"},
      {"copy failing midway over an old file",
       {"-v", "a", "d"},
       {{"a", "new"}, {"d", "old"}},
       1,
       "install: error copying 'a' to 'd': No space left on device\n",
       {{"a", "new"}, {"d", "old"}},
       {},
       "",
       "28"},
  });
}

// A copy that fails makes no backup: the old file keeps its name, its inode
// and its content, and nothing is announced.
TEST(InstallBackup, FailedCopyMakesNoBackup) {
  struct failed_case {
    const char* label;
    std::vector<std::string> args;
    const char* dest;
    const char* backup;
  } cases[] = {
      {"simple", {"-v", "-b", "secret", "b"}, "b", "b~"},
      {"numbered into a directory",
       {"-v", "--backup=numbered", "secret", "t"},
       "t/secret",
       "t/secret.~1~"},
      {"quiet", {"-b", "secret", "b"}, "b", "b~"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    scratch_dir dir;
    ASSERT_EQ(mkdir((dir / "t").c_str(), 0755), 0);
    write_file(dir / "secret", "new");
    write_file(dir / "b", "old");
    write_file(dir / "t/secret", "old");
    const std::string dest = c.dest;
    ino_t old_ino = status_of(dir / dest).st_ino;
    // The source opens fine; writing its data fails.
    run_spec spec = install_spec(dir.path, c.args);
    preload_double(spec.env, "transfer_faults");
    set_env(spec.env, "TRANSFER_FAULT_COPY_RANGE", "28");
    run_result r = run_process(spec);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "install: error copying 'secret' to '" + dest + "': No space left on device\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(dir / dest), "old");
    EXPECT_EQ(status_of(dir / dest).st_ino, old_ino);
    EXPECT_FALSE(exists(dir / c.backup));
    EXPECT_EQ(entry_names(dir / "t"), std::vector<std::string>{"secret"});
  }
}

// Where two names cannot be exchanged, the old file moves to its backup
// name first and the new one follows; when that second step fails, the
// backup is put back, and when even that fails it is said.  (The first
// rename of a simple backup is the backup, the second the new file's.)
TEST(InstallBackup, WithoutExchangeTheOldFileMovesFirst) {
  SKIP_WITHOUT_STRACE();
  struct pair_case {
    const char* label;
    std::vector<std::string> faults;
    int status;
    std::string err;
    std::map<std::string, std::string> after;
    std::string out;
  };
  std::string program = INSTALL_PROGRAM;
  const pair_case cases[] = {
      {"both renames work",
       {"-e", "inject=renameat2:error=EINVAL:when=1"},
       0,
       "",
       {{"b", "new"}, {"b~", "old"}, {"secret", "new"}},
       "'secret' -> 'b' (backup: 'b~')\n"},
      {"the new file cannot follow",
       {"-e", "inject=renameat2:error=EINVAL:when=1", "-e", "inject=renameat:error=EXDEV:when=2"},
       1,
       program + ": cannot create regular file 'b': Invalid cross-device link\n",
       {{"b", "old"}, {"secret", "new"}},
       ""},
      {"nor the backup go back",
       {"-e", "inject=renameat2:error=EINVAL:when=1", "-e", "inject=renameat:error=EXDEV:when=2+"},
       1,
       program + ": cannot create regular file 'b': Invalid cross-device link\n" + program +
           ": cannot un-backup 'b': Invalid cross-device link\n",
       {{"b~", "old"}, {"secret", "new"}},
       ""},
  };
  for (const pair_case& c : cases) {
    SCOPED_TRACE(c.label);
    scratch_dir dir;
    write_file(dir / "secret", "new");
    write_file(dir / "b", "old");
    run_spec spec = install_spec(dir.path, {"-v", "-b", "secret", "b"});
    run_under_strace(spec, c.faults);
    run_result r = run_process(spec);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(listing(dir.path), c.after);
  }
}

}  // namespace
