// SPDX-License-Identifier: MIT
// Running out of memory at every allocation of a run, one at a time: each
// run is repeated with its Nth allocation and all later ones failing, for
// N = 1, 2, 3, ... until N lies past the run's last allocation. Every such
// run must end by itself, either with the result of an unhindered run or
// with one "memory exhausted" diagnostic and the failure status; a failure
// to name a backup or to set permissions is reported for that file alone
// with the system's text for ENOMEM, as for any other failure of those
// steps.
#include <gtest/gtest.h>

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/install_runs.h"

namespace {

// A file (content given) or directory (content null) the run starts with.
struct fixture_entry {
  const char* path;
  const char* content;
  mode_t mode;
};

struct sweep_case {
  const char* label;
  const char* program;
  std::string argv0;
  std::vector<std::string> args;
  int unhindered_status;
  int failure_status;
  std::vector<fixture_entry> fixture;
  // Steps whose failure is reported for one file, "<step>: Cannot allocate
  // memory", and lets the run go on with the next file.
  std::vector<std::string> per_file_steps;
};

// Every run starts from a fresh copy of its fixture.
int remove_entry(const char* path, const struct stat*, int, FTW*) { return remove(path); }

void make_fixture(const std::string& dir, const std::vector<fixture_entry>& fixture) {
  nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0) << dir;
  for (const auto& entry : fixture) {
    std::string path = dir + "/" + entry.path;
    if (entry.content == nullptr)
      ASSERT_EQ(mkdir(path.c_str(), entry.mode), 0) << path;
    else
      write_file(path, entry.content, entry.mode);
  }
}

// What a run left behind: each name with its type, permission bits and
// contents, in name order.
std::vector<std::string> tree_listing;
int list_entry(const char* path, const struct stat* status, int, FTW*) {
  char bits[16];
  snprintf(bits, sizeof bits, " %06o ", static_cast<unsigned>(status->st_mode));
  std::string line = path + std::string(bits);
  if (S_ISREG(status->st_mode)) line += read_file(path);
  tree_listing.push_back(line);
  return 0;
}

std::vector<std::string> listing_of(const std::string& dir) {
  tree_listing.clear();
  nftw(dir.c_str(), list_entry, 16, FTW_PHYS);
  std::sort(tree_listing.begin(), tree_listing.end());
  return tree_listing;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size() - 1;
    lines.push_back(text.substr(start, end + 1 - start));
    start = end + 1;
  }
  return lines;
}

// True when every line of part appears in whole in the same order, with
// lines left out between them; a last line cut short (no newline) may be
// the start of its line.
bool is_line_subsequence(const std::string& part, const std::string& whole) {
  std::vector<std::string> wanted = lines_of(part), available = lines_of(whole);
  size_t next = 0;
  for (const auto& line : wanted) {
    bool cut = line.back() != '\n';
    while (next < available.size() &&
           (cut ? available[next].compare(0, line.size(), line) != 0 : available[next] != line))
      next++;
    if (next == available.size()) return false;
    next++;
  }
  return true;
}

struct sweep_run {
  run_result result;
  bool reached = false;   // the Nth allocation was asked for
  long allocations = -1;  // counted at a normal exit
  std::vector<std::string> tree;
};

sweep_run run_failing_from(const sweep_case& c, const scratch_dir& dir, unsigned long n) {
  std::string work = dir / "run", report = dir / "report";
  make_fixture(work, c.fixture);
  unlink(report.c_str());
  run_spec spec;
  spec.program = c.program;
  spec.argv = {c.argv0};
  spec.argv.insert(spec.argv.end(), c.args.begin(), c.args.end());
  spec.cwd = work;
  spec.timeout_seconds = 10;
  preload_double(spec.env, "allocation_failure");
  set_env(spec.env, "ALLOCATION_FAILS_FROM", std::to_string(n));
  set_env(spec.env, "ALLOCATION_REPORT", report);
  sweep_run run;
  run.result = run_process(spec);
  for (const auto& line : lines_of(read_file(report))) {
    if (line == "reached\n") run.reached = true;
    if (line.compare(0, 6, "calls ") == 0) run.allocations = atol(line.c_str() + 6);
  }
  run.tree = listing_of(work);
  return run;
}

bool same_result(const sweep_run& unhindered, const sweep_run& run) {
  const run_result &u = unhindered.result, &r = run.result;
  return r.status == u.status && r.out == u.out && r.err == u.err && run.tree == unhindered.tree;
}

// Empty when the run ended acceptably, else what went wrong.
std::string judge(const sweep_case& c, const sweep_run& unhindered, const sweep_run& run) {
  const run_result& r = run.result;
  if (r.timed_out) return "hung";
  if (r.signal != 0) return "killed by signal " + std::to_string(r.signal);
  const run_result& u = unhindered.result;
  if (r.status == u.status && r.out == u.out && r.err == u.err) {
    if (run.tree != unhindered.tree) return "the unhindered result with different files";
    return "";
  }
  if (r.status != c.failure_status) return "exit status " + std::to_string(r.status);

  const std::string prefix = c.argv0 + ": ";
  const std::string exhausted = prefix + "memory exhausted\n";
  const std::string enomem = ": Cannot allocate memory\n";
  std::string usual;  // the diagnostics that an unhindered run makes too
  bool explained = false;
  std::vector<std::string> lines = lines_of(r.err);
  for (size_t i = 0; i < lines.size(); i++) {
    const std::string& line = lines[i];
    if (line == exhausted) {
      if (i + 1 != lines.size()) return "diagnostics after \"memory exhausted\"";
      explained = true;
      continue;
    }
    bool per_file = false;
    for (const auto& step : c.per_file_steps)
      per_file |= line.compare(0, prefix.size() + step.size(), prefix + step) == 0 &&
                  line.size() > enomem.size() &&
                  line.compare(line.size() - enomem.size(), enomem.size(), enomem) == 0;
    if (per_file) {
      explained = true;
      continue;
    }
    usual += line;
  }
  if (!explained) return "a failure without a memory diagnostic";
  if (!is_line_subsequence(usual, u.err)) return "diagnostics that an unhindered run does not make";

  // A file that failed is not announced at all.
  if (!is_line_subsequence(r.out, u.out)) return "output that an unhindered run does not make";
  return "";
}

// Every N up to 200, then about a hundred more spread over the rest.
unsigned long next_n(unsigned long n, long allocations) {
  if (n < 200) return n + 1;
  return n + std::max(1L, (allocations - 200) / 100);
}

void sweep(const sweep_case& c) {
  SCOPED_TRACE(c.label);
  scratch_dir dir;
  sweep_run unhindered = run_failing_from(c, dir, 0);
  ASSERT_EQ(unhindered.result.signal, 0);
  ASSERT_EQ(unhindered.result.status, c.unhindered_status) << unhindered.result.err;
  ASSERT_GT(unhindered.allocations, 0) << "the double did not count";

  // The sweep ends at the first run that no longer reaches allocation n, not
  // at the unhindered count: inode numbers decide which entries of the
  // engine's tables share a chain, so runs may differ by an allocation.
  int faults = 0;
  unsigned long n = 1;
  for (;; n = next_n(n, unhindered.allocations)) {
    sweep_run run = run_failing_from(c, dir, n);
    bool past_the_last = !run.reached && !run.result.timed_out && run.result.signal == 0;
    // A run that did not get as far as allocation n is unhindered itself.
    std::string problem = past_the_last && !same_result(unhindered, run)
                              ? "a run with no failed allocation ends differently"
                              : judge(c, unhindered, run);
    if (!problem.empty() && ++faults <= 5)
      ADD_FAILURE() << "allocation " << n << " failing: " << problem << "\nstatus "
                    << run.result.status << "\nstdout:\n"
                    << run.result.out << "stderr:\n"
                    << run.result.err;
    if (past_the_last) break;
    ASSERT_LT(n, 10UL * static_cast<unsigned long>(unhindered.allocations) + 1000)
        << "runs keep allocating past the unhindered count";
  }
}

class AllocationFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    if (SANITIZED) GTEST_SKIP() << "the sanitizer replaces the allocator";
  }
};

TEST_F(AllocationFailure, TestEndsCleanlyAtEveryAllocation) {
  // Enough open groups that their stack grows several times.
  std::vector<std::string> deep(300, "(");
  for (const char* word : {"a", "=", "a", "-a", "b", "=", "b"}) deep.push_back(word);
  deep.insert(deep.end(), 300, ")");
  // A test that says nothing allocates nothing, so it has no allocation to
  // fail.
  const sweep_case quiet_cases[] = {
      {"file test", TEST_PROGRAM, "test", {"-f", "f"}, 0, 2, {{"f", "x", 0644}}, {}},
      {"integer comparison",
       TEST_PROGRAM,
       "bin/test",
       {"-123456789012345678901234567890", "-lt", "98765432109876543210"},
       0,
       2,
       {},
       {}},
  };
  for (const auto& c : quiet_cases) {
    scratch_dir dir;
    sweep_run run = run_failing_from(c, dir, 0);
    EXPECT_EQ(run.result.status, c.unhindered_status) << c.label;
    EXPECT_EQ(run.allocations, 0) << c.label;
  }
  const sweep_case cases[] = {
      {"syntax error", TEST_PROGRAM, "test", {"(", "a", "=", "a", "-a", "b"}, 2, 2, {}, {}},
      {"deep group", TEST_PROGRAM, "test", deep, 0, 2, {}, {}},
  };
  for (const auto& c : cases) sweep(c);
}

TEST_F(AllocationFailure, InstallEndsCleanlyAtEveryAllocation) {
  const std::vector<std::string> per_file = {"setting permissions for ",
                                             "cannot change permissions of ", "cannot backup "};
  const sweep_case cases[] = {
      {"one file",
       INSTALL_PROGRAM,
       "install",
       {"-v", "-m", "644", "a", "b"},
       0,
       1,
       {{"a", "new", 0600}},
       per_file},
      {"leading directories",
       INSTALL_PROGRAM,
       "install",
       {"-v", "-D", "-m", "755", "a", "dir/sub/b"},
       0,
       1,
       {{"a", "new", 0600}},
       per_file},
      // t/c matches its source and is left alone; t/a already has a backup.
      {"numbered backups into a directory",
       INSTALL_PROGRAM,
       "./install",
       {"--backup=numbered", "-C", "-v", "-t", "t", "a", "b", "c"},
       0,
       1,
       {{"a", "new a", 0644},
        {"b", "new b", 0644},
        {"c", "same", 0644},
        {"t", nullptr, 0755},
        {"t/a", "old a", 0644},
        {"t/a.~1~", "older a", 0644},
        {"t/b", "old b", 0644},
        {"t/c", "same", 0755}},
       per_file},
      {"directories", INSTALL_PROGRAM, "install", {"-d", "-v", "a/b/c"}, 0, 1, {}, per_file},
      {"help", INSTALL_PROGRAM, "install", {"--help"}, 0, 1, {}, per_file},
      {"invalid mode",
       INSTALL_PROGRAM,
       "install",
       {"-m", "u+q", "a", "b"},
       1,
       1,
       {{"a", "new", 0600}},
       per_file},
  };
  for (const auto& c : cases) sweep(c);
}

// The account lookups are left out of the sweep: the C library's own lookup
// code crashes at some of their allocations. Failing just the lookup's
// buffer shows that running out of memory there is not taken for an unknown
// name, nor for a number to use instead.
TEST_F(AllocationFailure, AccountLookupThatRunsOutOfMemory) {
  for (const char* option : {"-o", "-g"}) {
    for (const char* name : {"root", "0"}) {
      SCOPED_TRACE(std::string(option) + " " + name);
      scratch_dir dir;
      write_file(dir / "a", "new");
      run_spec spec = install_spec(dir.path, {option, name, "a", "b"});
      preload_double(spec.env, "large_allocations_fail");
      set_env(spec.env, "ALLOCATION_LIMIT", "1000");
      run_result r = run_process(spec);
      // An existing account's lookup that succeeds allocated nothing large;
      // the number that follows must then fail the same way.
      if (r.status == 0 && std::string(name) == "root")
        GTEST_SKIP() << "the account lookup needs no block above the limit";
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "install: memory exhausted\n");
      EXPECT_FALSE(exists(dir / "b"));
    }
  }
}

}  // namespace
