// SPDX-License-Identifier: MIT
// Black-box tests of how install moves file data: cloning where the file
// system shares extents, holes kept for sparse sources, the --debug line
// that tells which way the data went, a full file system, and the exact
// mode of a file installed under a default ACL.
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/install_runs.h"
#include "tests/support/scratch_mount.h"
#include "tests/support/strace_runs.h"
#include "tests/support/transfer_fixtures.h"

namespace {

TEST(InstallCopyData, ClonesWhereExtentsCanBeShared) {
  scratch_dir scratch;
  scratch_mount xfs;
  mount_xfs(&xfs, scratch.path);
  if (!xfs.mounted()) GTEST_SKIP() << xfs.skip_reason;
  std::string data(2 * 1024 * 1024, 'z');
  write_file(xfs.dir + "/src", data);

  run_result r = run_install(xfs.dir, {"--debug", "src", "dst"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "'src' -> 'dst'\ncopy offload: unknown, reflink: yes, sparse detection: unknown\n");
  EXPECT_TRUE(extents_shared(xfs.dir + "/dst"));
  EXPECT_EQ(read_file(xfs.dir + "/dst"), data);
  EXPECT_EQ(status_of(xfs.dir + "/dst").st_mode & 07777, 0755u);
}

TEST(InstallCopyData, SparseSourceKeepsItsHoles) {
  scratch_dir scratch;
  const off_t mib = 1024 * 1024;
  make_sparse_file(scratch / "sparse", 8 * mib, {{mib, 65536, 's'}, {5 * mib, 4096, 't'}});

  run_result r = run_install(scratch.path, {"--debug", "-m", "644", "sparse", "copy"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "'sparse' -> 'copy'\n"
            "copy offload: yes, reflink: unsupported, sparse detection: SEEK_HOLE\n");
  struct stat s = status_of(scratch / "sparse"), d = status_of(scratch / "copy");
  EXPECT_EQ(d.st_size, s.st_size);
  EXPECT_EQ(d.st_blocks, s.st_blocks);
  EXPECT_EQ(d.st_mode & 07777, 0644u);
  EXPECT_TRUE(read_file(scratch / "copy") == read_file(scratch / "sparse"));
}

// The file that does not fit fails alone and leaves nothing behind; the
// next one is installed.
TEST(InstallCopyData, FullFileSystemFailsTheFile) {
  scratch_dir scratch;
  scratch_mount tmpfs;
  mount_tmpfs(&tmpfs, scratch.path, "1m");
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.skip_reason;
  write_file(scratch / "big", std::string(3 * 1024 * 1024, 'b'));
  write_file(scratch / "small", "fits");

  run_result r = run_install(scratch.path, {"big", "small", "tmpfs"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "install: error writing 'tmpfs/big': No space left on device\n");
  EXPECT_EQ(entry_names(tmpfs.dir), std::vector<std::string>{"small"});
  EXPECT_EQ(read_file(tmpfs.dir + "/small"), "fits");
}

TEST(InstallCopyData, DefaultAclDoesNotWidenTheMode) {
  scratch_dir scratch;
  ASSERT_EQ(shell("mkdir '" + scratch.path + "/dir' && setfacl -d -m u:nobody:rwx '" +
                  scratch.path + "/dir'"),
            0);
  write_file(scratch / "file", "data");

  run_result r = run_install(scratch.path, {"-m", "640", "file", "dir"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(acl_entries(scratch / "dir/file"), "user::rw-\ngroup::r--\nother::---\n\n");
}

// The number of lines of text that contain what.
size_t lines_containing(const std::string& text, const std::string& what) {
  size_t count = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (text.substr(start, end - start).find(what) != std::string::npos) ++count;
    start = end + 1;
  }
  return count;
}

// A file system that refuses to clone at all is not asked again for the
// next file between the same two devices; a refusal of one file (EINVAL),
// or EXDEV within one device (two mounts of it), is asked again. Read-ahead
// advice goes only to a source bigger than one transfer.
TEST(InstallCopyData, CloneRefusalsAreRememberedPerPairOfDevices) {
  SKIP_WITHOUT_STRACE();
  scratch_dir scratch;
  scratch_mount tmpfs;
  mount_tmpfs(&tmpfs, scratch.path, "1m");
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.skip_reason;
  ASSERT_EQ(mkdir((scratch / "into").c_str(), 0755), 0);
  // Sources on two devices, installed into a third directory of the first.
  const std::vector<std::string> sources = {scratch / "a", scratch / "big", tmpfs.dir + "/t1",
                                            scratch / "c", tmpfs.dir + "/t2"};
  for (const auto& source : sources)
    write_file(source, std::string(source == scratch / "big" ? 200000 : 4096, 'd'));
  struct refusal_case {
    const char* errnum;
    size_t clones_asked;
  };
  const refusal_case cases[] = {
      {"EOPNOTSUPP", 2},
      {"ENOTTY", 2},
      {"EXDEV", 4},
      {"EINVAL", 5},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.errnum);
    ASSERT_EQ(shell("rm -f '" + scratch.path + "'/into/*"), 0);
    run_spec spec =
        install_spec(scratch.path, concat(concat({"--debug"}, sources), {scratch / "into"}));
    run_under_strace(
        spec, {"-e", "trace=ioctl,fadvise64", "-e", std::string("inject=ioctl:error=") + c.errnum,
               "-o", scratch / "trace"});
    run_result r = run_process(spec);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_containing(r.out, "reflink: unsupported"), sources.size()) << r.out;
    std::string trace = read_file(scratch / "trace");
    EXPECT_EQ(lines_containing(trace, "FICLONE"), c.clones_asked) << trace;
    EXPECT_EQ(lines_containing(trace, "fadvise64("), 1u) << trace;
    EXPECT_EQ(read_file(scratch / "into/t2"), std::string(4096, 'd'));
  }
}

}  // namespace
