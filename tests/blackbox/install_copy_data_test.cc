// Black-box tests of how install moves file data: cloning where the file
// system shares extents, holes kept for sparse sources, the --debug line
// that tells which way the data went, a full file system, and the exact
// mode of a file installed under a default ACL.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process_runner.h"
#include "tests/support/scratch.h"
#include "tests/support/transfer_fixtures.h"
#include "tests/support/xfs_mount.h"

namespace {

run_result run_install(const std::string& cwd, const std::vector<std::string>& args) {
  run_spec spec;
  spec.program = INSTALL_PROGRAM;
  spec.argv = {"install"};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.cwd = cwd;
  return run_process(spec);
}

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
  EXPECT_EQ(r.out, "'src' -> 'dst'\ncopy offload: unknown, reflink: yes, sparse detection: unknown\n");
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
  EXPECT_EQ(r.out, "'sparse' -> 'copy'\n"
                   "copy offload: yes, reflink: unsupported, sparse detection: SEEK_HOLE\n");
  struct stat s = status_of(scratch / "sparse"), d = status_of(scratch / "copy");
  EXPECT_EQ(d.st_size, s.st_size);
  EXPECT_EQ(d.st_blocks, s.st_blocks);
  EXPECT_EQ(d.st_mode & 07777, 0644u);
  EXPECT_TRUE(read_file(scratch / "copy") == read_file(scratch / "sparse"));
}

TEST(InstallCopyData, FullFileSystemFailsTheFile) {
  scratch_dir scratch;
  scratch_mount tmpfs;
  mount_tmpfs(&tmpfs, scratch.path, "1m");
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.skip_reason;
  write_file(scratch / "big", std::string(3 * 1024 * 1024, 'b'));

  run_result r = run_install(scratch.path, {"big", "tmpfs/dst"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "install: error writing 'tmpfs/dst': No space left on device\n");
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

}  // namespace
