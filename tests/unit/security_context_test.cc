// SPDX-License-Identifier: MIT
// The security-context operations.  On this machine SELinux is off, which
// the first tests check for real.  The enabled paths run in a child copy of
// this test binary with the libselinux double preloaded: each ContextChild
// test does its calls only when started that way, and its SecurityContextWithDouble
// parent checks the child's diagnostics and the double's record of calls.
#include <errno.h>
#include <limits.h>
#include <selinux/selinux.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/context/security_context.h"
#include "src/copy/copy_options.h"
#include "tests/support/child_test.h"
#include "tests/support/scratch.h"
#include "tests/support/transfer_fixtures.h"

namespace {

// Resolves symbolic links and relative parts, and gives the name back unchanged when realpath
// fails, for instance because nothing exists there.
std::string real_path(const std::string& name) {
  char buffer[PATH_MAX];
  return realpath(name.c_str(), buffer) ? buffer : name;
}

TEST(SecurityContextWithoutSelinux, FilesHaveNoContextWhenSelinuxIsOff) {
  // The expectations below hold just where SELinux is off, so a machine with it active skips the
  // test instead of failing it.
  if (is_selinux_enabled() > 0) GTEST_SKIP() << "SELinux is active on this machine";
  scratch_dir dir;
  write_file(dir / "file", "x");
  char* context = nullptr;
  // Cleared so that an error number left by earlier calls cannot satisfy the errno check.
  errno = 0;
  EXPECT_EQ(get_file_context((dir / "file").c_str(), &context), -1);
  EXPECT_TRUE(errno == ENODATA || errno == EOPNOTSUPP) << strerror(errno);
  EXPECT_EQ(context, nullptr);
}

// Each row gives the return value and text of a context call, then what the filter must make of
// them. Lengths count the terminating NUL: "unlabeled" has 9 characters and so comes with 10.
// "unlabelee" has the same length and must be kept, which shows that the text is compared and not
// just its size.
TEST(FilterContextResult, EmptyAndUnlabeledCountAsNoContext) {
  struct filter_case {
    int result;
    const char* text;
    int expected;
    int expected_errno;
    bool context_kept;
  };
  const filter_case cases[] = {
      {0, "", -1, EOPNOTSUPP, false},   {10, "unlabeled", -1, ENODATA, false},
      {10, "unlabelee", 10, 0, true},   {27, "system_u:object_r:bin_t:s0", 27, 0, true},
      {-1, nullptr, -1, EACCES, false},
  };
  for (const filter_case& c : cases) {
    // Heap-allocated because the filter is expected to turn a rejected context into null, while a
    // kept one still belongs to the caller and is freed at the end of the loop.
    char* context = c.text ? strdup(c.text) : nullptr;
    // The failing row starts with EACCES, as a failed call would leave it, and must end with it:
    // the filter may not overwrite an earlier error. The other rows start from 0, so EOPNOTSUPP
    // and ENODATA can come from the filter alone.
    errno = c.result < 0 ? EACCES : 0;
    EXPECT_EQ(filter_context_result(c.result, &context), c.expected) << c.result;
    // errno has no meaning after success, so the 0 in the rows that keep their context is never
    // compared.
    if (c.expected < 0) {
      EXPECT_EQ(errno, c.expected_errno) << c.result;
    }
    EXPECT_EQ(context != nullptr, c.context_kept) << c.result;
    free(context);
  }
}

// ---- Enabled paths, with the double --------------------------------------

const char* child_dir() { return getenv("CONTEXT_CHILD_DIR"); }

// Call this after SKIP_UNLESS_CHILD_TEST: without CONTEXT_CHILD_DIR in the environment child_dir()
// is null, and a std::string must not be built from null.
std::string in_child_dir(const char* name) { return std::string(child_dir()) + "/" + name; }

// install's record: lenient context failures.
copy_options lenient_options() {
  // The braces give the fields not named here their defaults; each test then switches on the flags
  // it is about.
  copy_options options{};
  options.copy_data = true;
  return options;
}

// True when the log shows no creation context set other than the default.
bool only_default_creation_contexts(const std::string& log) {
  // The 22 characters compared include the newline, so a line that goes on after "(null)", such as
  // one with an error number, is rejected too. A log without any setfscreatecon call passes.
  for (size_t at = log.find("setfscreatecon"); at != std::string::npos;
       at = log.find("setfscreatecon", at + 1))
    if (log.compare(at, 22, "setfscreatecon (null)\n") != 0) return false;
  return true;
}

// What the parent checks: the outcome and output of the child process, and the double's record of
// calls. The log is empty both when the file is empty and when none was written.
struct child_result {
  run_result run;
  std::string log;
};

// Runs the child test SecurityContextChild.DISABLED_<name> in dir with the
// double preloaded and the given SELINUX_DOUBLE_* settings.
child_result run_child(const std::string& name, const std::string& dir,
                       std::vector<std::pair<std::string, std::string>> settings) {
  // The settings are taken by value, so adding to them leaves the caller's list alone. The log is
  // always dir + "/log": a test that starts two children in one directory has to remove it in
  // between.
  settings.push_back({"CONTEXT_CHILD_DIR", dir});
  settings.push_back({"SELINUX_DOUBLE_LOG", dir + "/log"});
  child_result result;
  result.run =
      run_child_test("SecurityContextChild.DISABLED_" + name, "selinux_double", settings, dir);
  if (exists(dir + "/log")) result.log = read_file(dir + "/log");
  return result;
}

// Prepares the directory in which the child runs. Expected logs are built from base, so it has to
// be spelled the way the tested code spells a resolved path.
class SecurityContextWithDouble : public ::testing::Test {
 protected:
  // The temporary directory may be reached through a symbolic link, and then its plain path would
  // match neither the logged paths nor the table prefixes.
  void SetUp() override { base = real_path(dir.path); }
  // Writes a double table file of "prefix context" lines under base.
  std::string table(const char* file, const std::vector<std::string>& lines) {
    // The returned path goes straight into a SELINUX_DOUBLE_TABLE or SELINUX_DOUBLE_FILES setting.
    // A second call with the same file name replaces the first table.
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    write_file(base + "/" + file, text);
    return base + "/" + file;
  }
  scratch_dir dir;
  std::string base;
};

// The handle is kept for the life of the process, so success and failure each need a child of
// their own. One body serves both.
TEST(SecurityContextChild, DISABLED_LabelingHandle) {
  SKIP_UNLESS_CHILD_TEST();
  use_install_program_name();
  selabel_handle* first = get_labeling_handle();
  // Holds for a null handle too: a failed opening is remembered and not tried again.
  EXPECT_EQ(get_labeling_handle(), first);
  EXPECT_EQ(get_labeling_handle(), first);
  // The handle must be null exactly when the parent asked for a failure.
  EXPECT_EQ(first == nullptr, getenv("SELINUX_DOUBLE_FAIL") != nullptr);
}

TEST_F(SecurityContextWithDouble, LabelingHandleOpensOnceAndWarnsOnce) {
  child_result opened = run_child("LabelingHandle", base, {});
  EXPECT_TRUE(child_test_passed(opened.run)) << opened.run.out;
  EXPECT_EQ(opened.run.err, "");
  // One entry for three calls: the second and third were answered from the stored handle.
  EXPECT_EQ(opened.log, "selabel_open\n");

  // Without this the second log check could see the entry of the first child.
  std::remove((base + "/log").c_str());
  child_result failed =
      run_child("LabelingHandle", base, {{"SELINUX_DOUBLE_FAIL", "selabel_open:EACCES"}});
  EXPECT_TRUE(child_test_passed(failed.run)) << failed.run.out;
  EXPECT_EQ(failed.run.err,
            "install: warning: security labeling handle failed: "
            "Permission denied\n");
  // A single failed attempt and, above, a single warning, although the child asked three times. 13
  // is EACCES on Linux.
  EXPECT_EQ(failed.log, "selabel_open -> errno 13\n");
}

TEST(SecurityContextChild, DISABLED_DefaultCreationContext) {
  SKIP_UNLESS_CHILD_TEST();
  use_install_program_name();
  selabel_handle* handle = get_labeling_handle();
  ASSERT_NE(handle, nullptr);
  // Relative, through a directory that does not exist yet.
  EXPECT_EQ(set_default_creation_context(handle, "inst/new/../file", S_IFREG | 0644), 0);
  // "other" has no database entry. The lookup fails with ENOENT, logged as errno 2, but the caller
  // gets ENODATA.
  errno = 0;
  EXPECT_EQ(set_default_creation_context(handle, in_child_dir("other").c_str(), S_IFREG), -1);
  EXPECT_EQ(errno, ENODATA);

  copy_options options = lenient_options();
  // With a handle in the options the copy takes its context from the database. The missing entry
  // for "other" is no failure here, since the options are lenient.
  options.label_handle = handle;
  EXPECT_TRUE(
      set_copy_creation_context("src", in_child_dir("other").c_str(), S_IFREG, true, &options));
  // An existing destination keeps its context: nothing is looked up.
  EXPECT_TRUE(set_copy_creation_context("src", in_child_dir("inst/file").c_str(), S_IFREG, false,
                                        &options));
}

// Traces one label: the database offers system_u:object_r:bin_t:s0 and the directory carries
// system_u:object_r:tmp_t:s0:c1. The result, unconfined_u:object_r:bin_t:s0:c1, takes the type
// bin_t from the database and has the directory's range s0:c1; its user stands in neither table.
TEST_F(SecurityContextWithDouble, DefaultCreationContextTakesTheDatabaseType) {
  ASSERT_EQ(mkdir((base + "/inst").c_str(), 0755), 0);
  child_result child = run_child(
      "DefaultCreationContext", base,
      {{"SELINUX_DOUBLE_TABLE", table("db", {base + "/inst system_u:object_r:bin_t:s0"})},
       {"SELINUX_DOUBLE_FILES", table("files", {base + " system_u:object_r:tmp_t:s0:c1"})}});
  EXPECT_TRUE(child_test_passed(child.run)) << child.run.out;
  EXPECT_EQ(child.run.err, "");
  // The whole log is compared, so an additional lookup or a creation context set for the existing
  // destination would fail the test.
  EXPECT_EQ(child.log,
            "selabel_open\n"
            "selabel_lookup " +
                base +
                "/inst/file\n"
                "setfscreatecon unconfined_u:object_r:bin_t:s0:c1\n"
                // No entry: the previous file's context must not label
                // this one, so the default comes back.
                "selabel_lookup " +
                base +
                "/other -> errno 2\n"
                "setfscreatecon (null)\n"
                "selabel_lookup " +
                base +
                "/other -> errno 2\n"
                "setfscreatecon (null)\n");
}

TEST(SecurityContextChild, DISABLED_UnlabeledFiles) {
  SKIP_UNLESS_CHILD_TEST();
  use_install_program_name();
  // The apostrophe makes the quoting in the error message visible to the parent.
  std::string src = in_child_dir("it's");
  char* context = nullptr;
  errno = 0;
  EXPECT_EQ(get_file_context(src.c_str(), &context), -1);
  EXPECT_EQ(errno, ENODATA);
  EXPECT_EQ(context, nullptr);

  copy_options options = lenient_options();
  // With keep_context the source's own context is wanted for the copy. It has none, which the
  // lenient options let pass in silence.
  options.keep_context = true;
  EXPECT_TRUE(set_copy_creation_context(src.c_str(), "dst", S_IFREG, true, &options));
  options.context_failure_fatal = true;  // strict: reported, and fatal
  EXPECT_FALSE(set_copy_creation_context(src.c_str(), "dst", S_IFREG, true, &options));

  // The directory the new file goes into is unlabeled too.
  errno = 0;
  // The database does have an entry covering "new". The call fails because the directory, whose
  // context is needed as well, counts as having none.
  EXPECT_EQ(set_default_creation_context(get_labeling_handle(), "new", S_IFREG), -1);
  EXPECT_EQ(errno, ENODATA);
}

TEST_F(SecurityContextWithDouble, UnlabeledCountsAsNoContext) {
  write_file(base + "/it's", "x");
  child_result child =
      run_child("UnlabeledFiles", base,
                {{"SELINUX_DOUBLE_TABLE", table("db", {base + " system_u:object_r:bin_t:s0"})},
                 {"SELINUX_DOUBLE_FILES", table("files", {base + " unlabeled"})}});
  // The child makes the same copy call twice, lenient and then strict, and exactly one message may
  // appear: the strict one's.
  EXPECT_TRUE(child_test_passed(child.run)) << child.run.out;
  // The source is quoted for the shell.
  EXPECT_EQ(child.run.err, "install: failed to get security context of \"" + base +
                               "/it's\": No data available\n");
  // A failed operation must not leave a context behind that would label the next file created.
  EXPECT_TRUE(only_default_creation_contexts(child.log)) << child.log;
}

TEST(SecurityContextChild, DISABLED_Relabel) {
  SKIP_UNLESS_CHILD_TEST();
  use_install_program_name();
  selabel_handle* handle = get_labeling_handle();
  EXPECT_EQ(relabel_file(handle, in_child_dir("file").c_str()), 0);
  EXPECT_EQ(relabel_file(handle, in_child_dir("link").c_str()), 0);
  // A FIFO without a writer: the relabeling must not wait for one.
  EXPECT_EQ(relabel_file(handle, in_child_dir("fifo").c_str()), 0);
  errno = 0;
  // The parent's log has no lookup for this name: a missing file ends the operation before the
  // database is asked.
  EXPECT_EQ(relabel_file(handle, in_child_dir("missing").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);

  // Without a handle the creation context in force is applied, if any.
  ASSERT_EQ(setfscreatecon("a_u:a_r:a_t:s0"), 0);
  EXPECT_EQ(relabel_file(nullptr, in_child_dir("file").c_str()), 0);
  // Takes back the context set above, so the next call finds neither a handle nor a creation
  // context and has nothing to apply. That is ENODATA, and no label is written.
  restore_default_creation_context();
  errno = 0;
  EXPECT_EQ(relabel_file(nullptr, in_child_dir("file").c_str()), -1);
  EXPECT_EQ(errno, ENODATA);
}

// The new label is the file's own with the type replaced: user_u:object_r:tmp_t:s0 and the entry's
// bin_t give user_u:object_r:bin_t:s0. The link has a range of its own, s0:c2, to show that its
// target's context is not used.
TEST_F(SecurityContextWithDouble, RelabelKeepsAllButTheType) {
  write_file(base + "/file", "x");
  ASSERT_EQ(symlink("file", (base + "/link").c_str()), 0);
  ASSERT_EQ(mkfifo((base + "/fifo").c_str(), 0644), 0);
  child_result child = run_child(
      "Relabel", base,
      {{"SELINUX_DOUBLE_TABLE", table("db", {base + " system_u:object_r:bin_t:s0"})},
       {"SELINUX_DOUBLE_FILES", table("files", {base + "/file user_u:object_r:tmp_t:s0",
                                                base + "/link user_u:object_r:link_t:s0:c2",
                                                base + "/fifo user_u:object_r:fifo_t:s0"})}});
  EXPECT_TRUE(child_test_passed(child.run)) << child.run.out;
  // In the log below, the file and the FIFO are relabeled through a descriptor (fsetfilecon). The
  // link, and the file when no handle is given, are relabeled by name (lsetfilecon).
  EXPECT_EQ(child.run.err, "");
  // The link is relabeled itself, by name, from its own context.
  EXPECT_EQ(child.log,
            "selabel_open\n"
            "selabel_lookup " +
                base +
                "/file\n"
                "fsetfilecon " +
                base +
                "/file user_u:object_r:bin_t:s0\n"
                "selabel_lookup " +
                base +
                "/link\n"
                "lsetfilecon " +
                base +
                "/link user_u:object_r:bin_t:s0:c2\n"
                "selabel_lookup " +
                base +
                "/fifo\n"
                "fsetfilecon " +
                base +
                "/fifo user_u:object_r:bin_t:s0\n"
                "setfscreatecon a_u:a_r:a_t:s0\n"
                "lsetfilecon " +
                base +
                "/file a_u:a_r:a_t:s0\n"
                "setfscreatecon (null)\n");
}

// Each failing libselinux call ends the operation with its own error
// number; the double reads its failure list at every call.
TEST(SecurityContextChild, DISABLED_FailuresKeepTheirErrorNumber) {
  SKIP_UNLESS_CHILD_TEST();
  use_install_program_name();
  // Fetched before the first failure is set, so that opening the database succeeds and each row
  // fails in the operation it is about.
  selabel_handle* handle = get_labeling_handle();
  ASSERT_NE(handle, nullptr);
  std::string file = in_child_dir("file");
  std::string link = in_child_dir("link");
  struct failure_case {
    const char* fail;
    // A plain function pointer, which lambdas convert to only when they capture nothing. The
    // handle and both paths are therefore passed as arguments.
    int (*operation)(selabel_handle*, const std::string& file, const std::string& link);
    int expected_errno;
  };
  auto set_default = [](selabel_handle* h, const std::string&, const std::string&) {
    return set_default_creation_context(h, "new", S_IFREG);
  };
  auto relabel = [](selabel_handle* h, const std::string& f, const std::string&) {
    return relabel_file(h, f.c_str());
  };
  auto relabel_link = [](selabel_handle* h, const std::string&, const std::string& l) {
    return relabel_file(h, l.c_str());
  };
  // Ignores the handle it is given and passes null, the way to reach getfscreatecon.
  auto relabel_unlabeled = [](selabel_handle*, const std::string& f, const std::string&) {
    return relabel_file(nullptr, f.c_str());
  };
  // The error number comes through unchanged in each row but one: ENOENT from selabel_lookup means
  // that the database has no entry and becomes ENODATA. The file rows fail the descriptor calls
  // (fgetfilecon, fsetfilecon), the link rows the by-name calls (lgetfilecon, lsetfilecon).
  const failure_case cases[] = {
      {"selabel_lookup:EIO", set_default, EIO},
      {"getcon:EACCES", set_default, EACCES},
      {"getfilecon:EIO", set_default, EIO},
      {"mode_to_security_class:ENOSYS", set_default, ENOSYS},
      {"security_compute_create:EPERM", set_default, EPERM},
      {"selabel_lookup:ENOENT", relabel, ENODATA},
      {"fgetfilecon:EIO", relabel, EIO},
      {"fsetfilecon:EROFS", relabel, EROFS},
      {"lgetfilecon:EIO", relabel_link, EIO},
      {"lsetfilecon:EROFS", relabel_link, EROFS},
      {"getfscreatecon:EIO", relabel_unlabeled, EIO},
  };
  for (const failure_case& c : cases) {
    // The last argument makes setenv overwrite, so one failure is in force at a time.
    ASSERT_EQ(setenv("SELINUX_DOUBLE_FAIL", c.fail, 1), 0);
    errno = 0;
    EXPECT_EQ(c.operation(handle, file, link), -1) << c.fail;
    EXPECT_EQ(errno, c.expected_errno) << c.fail;
  }
}

TEST_F(SecurityContextWithDouble, FailuresKeepTheirErrorNumber) {
  write_file(base + "/file", "x");
  // Has to be a real symbolic link: the lgetfilecon and lsetfilecon rows depend on the operation
  // taking its path for links.
  ASSERT_EQ(symlink("file", (base + "/link").c_str()), 0);
  child_result child =
      run_child("FailuresKeepTheirErrorNumber", base,
                {{"SELINUX_DOUBLE_TABLE", table("db", {base + " system_u:object_r:bin_t:s0"})},
                 {"SELINUX_DOUBLE_FILES", table("files", {base + " user_u:object_r:tmp_t:s0"})}});
  EXPECT_TRUE(child_test_passed(child.run)) << child.run.out;
  EXPECT_EQ(child.run.err, "");
  EXPECT_TRUE(only_default_creation_contexts(child.log)) << child.log;
}

TEST(SecurityContextChild, DISABLED_CreationContextFails) {
  SKIP_UNLESS_CHILD_TEST();
  use_install_program_name();
  std::string src = in_child_dir("src");
  copy_options options = lenient_options();
  options.keep_context = true;
  // setfscreatecon fails throughout this child. This first call reports that and still succeeds,
  // because the failure is not fatal.
  EXPECT_TRUE(set_copy_creation_context(src.c_str(), "dst", S_IFREG, true, &options));
  // The same failure now stays silent.
  options.quiet_attr_errors = true;
  EXPECT_TRUE(set_copy_creation_context(src.c_str(), "dst", S_IFREG, true, &options));
  // Fatal outweighs quiet: quiet_attr_errors is still set, yet the message appears and the call
  // fails.
  options.context_failure_fatal = true;
  EXPECT_FALSE(set_copy_creation_context(src.c_str(), "dst", S_IFREG, true, &options));

  errno = 0;
  EXPECT_EQ(set_default_creation_context(get_labeling_handle(), "dst", S_IFREG), -1);
  EXPECT_EQ(errno, EACCES);
  // Starts again without keep_context, so that the context comes from the database and the message
  // names the destination instead of the context.
  options = lenient_options();
  options.label_handle = get_labeling_handle();
  EXPECT_TRUE(set_copy_creation_context(src.c_str(), "d'st", S_IFREG, true, &options));

  restore_default_creation_context();  // ends the process
  // Reached only if the process did not end; the parent finds the word "Failure" in the output.
  ADD_FAILURE() << "restore_default_creation_context returned";
}

TEST_F(SecurityContextWithDouble, FailingCreationContextIsReported) {
  write_file(base + "/src", "x");
  child_result child = run_child(
      "CreationContextFails", base,
      {{"SELINUX_DOUBLE_TABLE", table("db", {base + " system_u:object_r:bin_t:s0"})},
       {"SELINUX_DOUBLE_FILES", table("files", {base + " system_u:object_r:tmp_t:s0",
                                                base + "/src system_u:object_r:it's_t:s0"})},
       {"SELINUX_DOUBLE_FAIL", "setfscreatecon:EACCES"}});
  // The child exits in the middle of its test, so it never reports a pass and child_test_passed
  // cannot be used. A failed expectation could also end in status 1, which is why the output is
  // searched for "Failure" as well.
  EXPECT_EQ(child.run.status, 1) << child.run.out;
  EXPECT_EQ(child.run.out.find("Failure"), std::string::npos) << child.run.out;
  // The context is quoted as text, the destination for the shell.
  const std::string set_failed =
      "install: failed to set default file creation context to "
      "'system_u:object_r:it\\'s_t:s0': Permission denied\n";
  // The repeated message belongs to the first and third copy calls; the second was quiet. The
  // direct call of set_default_creation_context sets errno and prints nothing.
  EXPECT_EQ(child.run.err, set_failed + set_failed +
                               "install: failed to set default file creation context for \"d'st\": "
                               "Permission denied\n"
                               "install: failed to restore the default file creation context: "
                               "Permission denied\n");
}

}  // namespace
