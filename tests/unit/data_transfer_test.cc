// SPDX-License-Identifier: MIT
// The data copy on real files: in-kernel copy for dense files, extents for
// sparse ones (holes kept, blocks not inflated), zero-block detection where
// the file system cannot tell its holes, and the fallbacks and errors when
// the kernel refuses. Faults the machine cannot produce on demand come from
// the transfer_faults double, preloaded into a child run of this program.
#include "src/copy/data_transfer.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "tests/support/child_test.h"
#include "tests/support/output_capture.h"
#include "tests/support/scratch.h"
#include "tests/support/scratch_mount.h"
#include "tests/support/transfer_fixtures.h"

namespace {

// The reads of this descriptor are recorded: the largest count asked for,
// and whether every buffer started on a page.
int watched_fd = -1;
size_t largest_read;
bool reads_page_aligned;

}  // namespace

// The engine calls read through the executable, so this definition sees the
// transfer size it chose.
extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  if (fd == watched_fd) {
    if (count > largest_read) largest_read = count;
    if (reinterpret_cast<uintptr_t>(buffer) % static_cast<uintptr_t>(getpagesize()) != 0)
      reads_page_aligned = false;
  }
  using read_fn = ssize_t (*)(int, void*, size_t);
  static read_fn real = reinterpret_cast<read_fn>(dlsym(RTLD_NEXT, "read"));
  return real(fd, buffer, count);
}

namespace {

struct copy_run {
  bool ok = false;
  captured_output printed;
  copy_method_record report{};
};

// What a test changes in the destination's status and the options before
// the copy.
using copy_setup = std::function<void(struct stat* dst_status, copy_options* options)>;

// The data copy as the regular-file copy runs it: a fresh descriptor on the
// source, a new destination, the report reset.
copy_run copy_data(int src_fd, const std::string& src_name, const std::string& dst, bool capture,
                   const copy_setup& setup = nullptr) {
  copy_run run;
  int dst_fd = open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  EXPECT_GE(dst_fd, 0) << dst;
  struct stat src_status {
  }, dst_status{};
  EXPECT_EQ(fstat(src_fd, &src_status), 0);
  EXPECT_EQ(fstat(dst_fd, &dst_status), 0);
  copy_options options = install_copy_options();
  if (setup) setup(&dst_status, &options);
  copy_method_report = {result_unknown, result_unknown, result_unknown};
  auto copy = [&] {
    run.ok = copy_file_data(src_fd, dst_fd, &src_status, &dst_status, &options, src_name.c_str(),
                            dst.c_str());
  };
  if (capture)
    run.printed = capture_output(copy);
  else
    copy();
  run.report = copy_method_report;
  close(dst_fd);
  return run;
}

copy_run copy_data(const std::string& src, const std::string& dst) {
  int src_fd = open(src.c_str(), O_RDONLY);
  EXPECT_GE(src_fd, 0) << src;
  copy_run run = copy_data(src_fd, src, dst, true);
  close(src_fd);
  return run;
}

std::string words(const copy_method_record& report) {
  return std::string(offload_result_word(report.offload_result)) + "/" +
         sparse_result_word(report.sparse_result);
}

std::string patterned(size_t length) {
  std::string data(length, '\0');
  for (size_t i = 0; i < length; ++i) data[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return data;
}

class DataTransfer : public testing::Test {
 protected:
  void SetUp() override { use_install_program_name(); }
  scratch_dir scratch;
  std::string src = scratch / "src";
  std::string dst = scratch / "dst";
};

TEST(IoBlockSize, IsAMultipleOfTheBlockSizeAbove128KiB) {
  struct size_case {
    blksize_t block_size;
    mode_t type;
    int64_t expected;
  };
  const size_case cases[] = {
      {4096, S_IFREG, 131072},   {3000, S_IFREG, 262144},   {3000, S_IFCHR, 132000},
      {0, S_IFREG, 131072},      {-1, S_IFIFO, 131072},     {131072, S_IFREG, 131072},
      {200000, S_IFREG, 262144}, {200000, S_IFCHR, 200000}, {1 << 20, S_IFREG, 1 << 20},
  };
  for (const size_case& c : cases) {
    struct stat st {};
    st.st_blksize = c.block_size;
    st.st_mode = c.type | 0644;
    EXPECT_EQ(io_block_size(&st), c.expected) << c.block_size << " " << std::oct << c.type;
  }
}

TEST_F(DataTransfer, DenseFileGoesThroughTheKernel) {
  std::string data = patterned(3 * 1024 * 1024 + 123);
  write_file(src, data);
  copy_run run = copy_data(src, dst);
  EXPECT_TRUE(run.ok) << run.printed.err;
  EXPECT_EQ(run.printed.err, "");
  EXPECT_EQ(words(run.report), "yes/no");
  EXPECT_EQ(read_file(dst), data);
}

// A file system that reports a huge block size does not get a buffer of
// that size: transfers stay within 1 MiB, in a page-aligned buffer.
TEST_F(DataTransfer, HugeBlockSizeGetsABoundedBuffer) {
  std::string data = patterned(3 * 1024 * 1024 + 123);
  write_file(src, data);
  int src_fd = open(src.c_str(), O_RDONLY);
  ASSERT_GE(src_fd, 0);
  watched_fd = src_fd;
  largest_read = 0;
  reads_page_aligned = true;
  copy_run run =
      copy_data(src_fd, src, dst, true, [](struct stat* dst_status, copy_options* options) {
        dst_status->st_blksize = 1 << 30;
        options->reflink_mode = REFLINK_NEVER;  // every byte is read here
      });
  watched_fd = -1;
  close(src_fd);
  EXPECT_TRUE(run.ok) << run.printed.err;
  EXPECT_EQ(largest_read, 1024u * 1024u);
  EXPECT_TRUE(reads_page_aligned);
  EXPECT_TRUE(read_file(dst) == data);
}

// Extents are copied where they are; the holes stay holes, including one at
// the start and one at the end, and the destination allocates what the
// source does.
TEST_F(DataTransfer, SparseFileKeepsItsHolesAndBlocks) {
  struct layout_case {
    const char* what;
    off_t size;
    std::vector<data_range> ranges;
    const char* expected_words;
  };
  const off_t mib = 1024 * 1024;
  const layout_case cases[] = {
      {"ends in a hole",
       4 * mib,
       {{0, 65536, 'a'}, {mib, 65536, 'b'}, {3 * mib, 4096, 'c'}},
       "yes/SEEK_HOLE"},
      {"starts with a hole", 2 * mib + 8192, {{2 * mib, 8192, 'd'}}, "yes/SEEK_HOLE"},
      {"only a hole", mib, {}, "unknown/SEEK_HOLE"},
  };
  for (const layout_case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(dst.c_str());
    make_sparse_file(src, c.size, c.ranges);
    copy_run run = copy_data(src, dst);
    EXPECT_TRUE(run.ok) << run.printed.err;
    EXPECT_EQ(words(run.report), c.expected_words);
    struct stat s = status_of(src), d = status_of(dst);
    EXPECT_EQ(d.st_size, c.size);
    EXPECT_EQ(d.st_blocks, s.st_blocks);
    EXPECT_TRUE(read_file(dst) == read_file(src));
  }
}

// A pipe cannot be offloaded (EINVAL): the copy reads and writes instead.
TEST_F(DataTransfer, PipeSourceFallsBackToReadWrite) {
  std::string data = patterned(60000);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
  close(fds[1]);
  copy_run run = copy_data(fds[0], "pipe", dst, true);
  close(fds[0]);
  EXPECT_TRUE(run.ok) << run.printed.err;
  EXPECT_EQ(words(run.report), "unsupported/no");
  EXPECT_EQ(read_file(dst), data);
}

// The kernel does not copy between file systems of different types (EXDEV).
TEST_F(DataTransfer, OtherFileSystemFallsBackToReadWrite) {
  scratch_mount tmpfs;
  mount_tmpfs(&tmpfs, scratch.path, "16m");
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.skip_reason;
  std::string data = patterned(1024 * 1024 + 5);
  write_file(src, data);
  std::string target = tmpfs.dir + "/dst";
  copy_run run = copy_data(src, target);
  EXPECT_TRUE(run.ok) << run.printed.err;
  EXPECT_EQ(words(run.report), "unsupported/no");
  EXPECT_EQ(read_file(target), data);
}

TEST_F(DataTransfer, FullFileSystemIsAWriteError) {
  scratch_mount tmpfs;
  mount_tmpfs(&tmpfs, scratch.path, "1m");
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.skip_reason;
  write_file(src, patterned(4 * 1024 * 1024));
  std::string target = tmpfs.dir + "/dst";
  copy_run run = copy_data(src, target);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.printed.err, "install: error writing '" + target + "': No space left on device\n");
}

// Runs this program's driver below with the fault double preloaded and the
// given faults; the driver prints "result=B words" on its standard output.
struct driver_result {
  std::string summary;
  std::string err;
};

driver_result run_driver(const std::string& src, const std::string& dst,
                         std::vector<std::pair<std::string, std::string>> faults) {
  faults.push_back({"TRANSFER_DRIVER_SRC", src});
  faults.push_back({"TRANSFER_DRIVER_DST", dst});
  run_result r = run_child_test("TransferDriver.DISABLED_CopyNamedFile", "transfer_faults", faults);
  EXPECT_TRUE(child_test_passed(r)) << r.out << r.err;
  driver_result result;
  size_t at = r.out.find("result=");
  if (at != std::string::npos) result.summary = r.out.substr(at, r.out.find('\n', at) - at);
  result.err = r.err;
  return result;
}

// Not a test of its own: the child side of run_driver.
TEST(TransferDriver, DISABLED_CopyNamedFile) {
  SKIP_UNLESS_CHILD_TEST();
  const char* src = getenv("TRANSFER_DRIVER_SRC");
  const char* dst = getenv("TRANSFER_DRIVER_DST");
  ASSERT_TRUE(src != nullptr && dst != nullptr);
  use_install_program_name();
  int src_fd = open(src, O_RDONLY);
  ASSERT_GE(src_fd, 0);
  copy_run run = copy_data(src_fd, src, dst, false);
  close(src_fd);
  printf("result=%d %s\n", run.ok, words(run.report).c_str());
}

// Without SEEK_DATA the holes are found as zero blocks, written zeros
// included: the destination allocates only the nonzero blocks and keeps the
// size though it ends in zeros.
TEST_F(DataTransfer, FileSystemWithoutSeekDataGetsZeroBlockDetection) {
  const off_t mib = 1024 * 1024;
  for (const char* errnum : {"22", "95"}) {  // EINVAL, EOPNOTSUPP
    SCOPED_TRACE(errnum);
    unlink(dst.c_str());
    make_sparse_file(src, 3 * mib,
                     {{0, 65536, 'a'},
                      {mib, mib, '\0'},
                      {2 * mib, 4096, 'b'},
                      {2 * mib + 4096, mib - 4096, '\0'}});
    driver_result r = run_driver(src, dst, {{"TRANSFER_FAULT_SEEK_DATA", errnum}});
    EXPECT_EQ(r.summary, "result=1 avoided/zeros");
    EXPECT_EQ(r.err, "");
    struct stat d = status_of(dst);
    EXPECT_EQ(d.st_size, 3 * mib);
    EXPECT_EQ(d.st_blocks * 512, 65536 + 4096);
    EXPECT_TRUE(read_file(dst) == read_file(src));
  }
}

// Only "not supported here" answers fall back to zero blocks; any other
// failure to find the data fails the copy before anything is written.
TEST_F(DataTransfer, SeekDataErrorFailsTheCopy) {
  make_sparse_file(src, 1024 * 1024, {{0, 4096, 'a'}});
  driver_result r = run_driver(src, dst, {{"TRANSFER_FAULT_SEEK_DATA", "5"}});  // EIO
  EXPECT_EQ(r.summary, "result=0 unknown/unknown");
  EXPECT_EQ(r.err, "install: cannot lseek '" + src + "': Input/output error\n");
  EXPECT_EQ(status_of(dst).st_size, 0);
}

// Kernels before 5.3 are never asked for the in-kernel copy (the double
// aborts when it is); later ones are.
TEST_F(DataTransfer, InKernelCopyIsGatedByTheKernelRelease) {
  std::string data = patterned(200000);
  write_file(src, data);
  struct release_case {
    const char* release;
    bool asked;  // the kernel is asked for the copy (else the double forbids it)
    const char* summary;
  };
  const release_case cases[] = {
      {"5.2.21", false, "result=1 unsupported/no"},
      {"4.19.0-25-amd64", false, "result=1 unsupported/no"},
      {"5.3.0", true, "result=1 yes/no"},
      {"5.10.0", true, "result=1 yes/no"},
      {"10.1.2", true, "result=1 yes/no"},
  };
  for (const release_case& c : cases) {
    SCOPED_TRACE(c.release);
    unlink(dst.c_str());
    std::vector<std::pair<std::string, std::string>> faults = {
        {"TRANSFER_FAULT_RELEASE", c.release}};
    if (!c.asked) faults.push_back({"TRANSFER_FAULT_COPY_RANGE", "forbid"});
    driver_result r = run_driver(src, dst, faults);
    EXPECT_EQ(r.summary, c.summary);
    EXPECT_EQ(read_file(dst), data);
  }
}

// Errors that only mean "no offload here" fall back silently; others fail
// the copy with both names.
TEST_F(DataTransfer, InKernelCopyFailures) {
  std::string data = patterned(70000);
  write_file(src, data);
  struct failure_case {
    const char* errnum;
    const char* summary;
    std::string err;
    std::string copied;  // what the destination holds afterwards
  };
  const failure_case cases[] = {
      {"18", "result=1 unsupported/no", "", data},  // EXDEV
      {"38", "result=1 unsupported/no", "", data},  // ENOSYS
      {"5", "result=0 unsupported/no",              // EIO
       "install: error copying '" + src + "' to '" + dst + "': Input/output error\n", ""},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.errnum);
    unlink(dst.c_str());
    driver_result r = run_driver(src, dst, {{"TRANSFER_FAULT_COPY_RANGE", c.errnum}});
    EXPECT_EQ(r.summary, c.summary);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(read_file(dst), c.copied);
  }
}

// Where the kernel will not copy an extent, it is read and written at its
// own offset: the holes between extents stay holes.
TEST_F(DataTransfer, SparseFileWithoutTheKernelCopyKeepsItsHoles) {
  const off_t mib = 1024 * 1024;
  make_sparse_file(src, 4 * mib, {{mib, 300000, 'a'}, {2 * mib, 4096, 'b'}, {3 * mib, 65536, 'c'}});
  driver_result r = run_driver(src, dst, {{"TRANSFER_FAULT_COPY_RANGE", "18"}});
  EXPECT_EQ(r.summary, "result=1 unsupported/SEEK_HOLE");
  EXPECT_EQ(r.err, "");
  struct stat s = status_of(src), d = status_of(dst);
  EXPECT_EQ(d.st_size, s.st_size);
  EXPECT_EQ(d.st_blocks, s.st_blocks);
  EXPECT_TRUE(read_file(dst) == read_file(src));
}

// A dense and a sparse source of several reads' worth, for the faults of
// the read/write loop that both must meet the same way; words is what the
// report says of a copy the kernel would not make.
struct source_kind {
  const char* what;
  bool sparse;
  const char* words;
};
const source_kind dense_and_sparse[] = {
    {"dense", false, "unsupported/no"},
    {"sparse", true, "unsupported/SEEK_HOLE"},
};

// Makes src of the given kind and runs the driver on it with the kernel's
// copy refused (EXDEV) and the given fault as well.
driver_result run_driver_without_kernel_copy(const std::string& src, const std::string& dst,
                                             const source_kind& kind,
                                             const std::pair<std::string, std::string>& fault) {
  unlink(dst.c_str());
  if (kind.sparse)
    make_sparse_file(src, 1024 * 1024, {{0, 200000, 'a'}, {524288, 4096, 'b'}});
  else
    write_file(src, patterned(300000));
  return run_driver(src, dst, {{"TRANSFER_FAULT_COPY_RANGE", "18"}, fault});
}

// A read cut short by a signal before it read anything is made again: every
// read of the source fails once with EINTR, and the copy is still whole,
// read in sequence for a dense file and at each extent's offset for a
// sparse one.
TEST_F(DataTransfer, InterruptedReadsAreRetried) {
  for (const source_kind& kind : dense_and_sparse) {
    SCOPED_TRACE(kind.what);
    driver_result r =
        run_driver_without_kernel_copy(src, dst, kind, {"TRANSFER_FAULT_READ_EINTR", "/src"});
    EXPECT_EQ(r.summary, std::string("result=1 ") + kind.words);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(read_file(dst) == read_file(src));
  }
}

TEST_F(DataTransfer, WriteThatWritesNothingIsNoSpace) {
  for (const source_kind& kind : dense_and_sparse) {
    SCOPED_TRACE(kind.what);
    driver_result r =
        run_driver_without_kernel_copy(src, dst, kind, {"TRANSFER_FAULT_WRITE_ZERO", "/dst"});
    EXPECT_EQ(r.summary, std::string("result=0 ") + kind.words);
    EXPECT_EQ(r.err, "install: error writing '" + dst + "': No space left on device\n");
  }
}

// The source is cut short in the middle of its second extent: the copy ends
// where the data ended.
TEST_F(DataTransfer, SourceShrinkingDuringExtentCopyEndsTheCopy) {
  const off_t mib = 1024 * 1024;
  make_sparse_file(src, 2 * mib, {{0, 65536, 'a'}, {mib, 65536, 'b'}});
  std::string expected = read_file(src).substr(0, mib + 16384);
  driver_result r =
      run_driver(src, dst, {{"TRANSFER_FAULT_SHRINK", "2:" + std::to_string(mib + 16384)}});
  EXPECT_EQ(r.summary, "result=1 yes/SEEK_HOLE");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(read_file(dst) == expected);
  EXPECT_EQ(status_of(dst).st_size, mib + 16384);
}

}  // namespace
