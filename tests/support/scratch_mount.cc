// SPDX-License-Identifier: MIT
// Mounting and unmounting the file systems of scratch_mount.h.
#include "tests/support/scratch_mount.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/scratch.h"

namespace {

// The full name of a program found in PATH or in the sbin directories,
// where the tools that make file systems live and which a normal user's
// PATH often leaves out; empty when there is none.
std::string find_program(const std::string& name) {
  const char* path = getenv("PATH");
  std::string dirs = std::string(path ? path : "") + ":/usr/local/sbin:/usr/sbin:/sbin";
  // Each turn takes the piece up to the next colon. For "/a:/b", of size 5, start goes 0, 3, 6 and
  // the loop ends.
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    // Empty pieces, such as the one an unset PATH leaves in front, are skipped; they would
    // otherwise look for the program in the root directory.
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

bool prepare(scratch_mount* mount, const std::string& point) {
  if (geteuid() != 0) {
    mount->skip_reason = "mounting needs root";
    return false;
  }
  // mkdir also fails when the name exists, so a second mount of the same kind under one parent is
  // refused with a reason.
  if (mkdir(point.c_str(), 0755) != 0) {
    mount->skip_reason = "cannot make the mount point " + point;
    return false;
  }
  return true;
}

// dir is set only after the command succeeded. That is what mounted() reports and what makes the
// destructor unmount; otherwise skip_reason says why there is no mount.
void finish(scratch_mount* mount, const std::string& point, const std::string& command,
            const std::string& what) {
  if (shell(command + " >/dev/null 2>&1") == 0)
    mount->dir = point;
  else
    mount->skip_reason = "cannot mount " + what + " here (" + command + " failed)";
}

}  // namespace

scratch_mount::~scratch_mount() {
  // If the normal unmount fails, for instance because the file system is busy, a lazy one detaches
  // it from the tree at once. The image is removed only after that.
  if (!dir.empty() && shell("umount '" + dir + "' 2>/dev/null") != 0)
    (void)shell("umount -l '" + dir + "' 2>/dev/null");
  if (!image.empty()) unlink(image.c_str());
}

void mount_xfs(scratch_mount* mount, const std::string& parent) {
  std::string point = parent + "/xfs";
  // Looked up before prepare, so that a missing tool leaves no mount point behind.
  std::string mkfs = find_program("mkfs.xfs");
  if (mkfs.empty()) {
    mount->skip_reason = "mkfs.xfs is not installed";
    return;
  }
  if (!prepare(mount, point)) return;
  // Recorded before the command runs, so the destructor removes the image even when making or
  // mounting the file system fails partway.
  mount->image = parent + "/xfs.img";
  std::string img = "'" + mount->image + "'";
  finish(mount, point,
         "truncate -s 512M " + img + " && '" + mkfs + "' -q -m reflink=1 " + img +
             " && mount -o loop " + img + " '" + point + "'",
         "a loop XFS image");
}

void mount_tmpfs(scratch_mount* mount, const std::string& parent, const std::string& size) {
  std::string point = parent + "/tmpfs";
  if (!prepare(mount, point)) return;
  // size goes into the command as it is, so it must be in a form that mount accepts, such as "1m".
  finish(mount, point, "mount -t tmpfs -o size=" + size + " tmpfs '" + point + "'", "tmpfs");
}

void mount_ramfs(scratch_mount* mount, const std::string& parent) {
  std::string point = parent + "/ramfs";
  if (!prepare(mount, point)) return;
  finish(mount, point, "mount -t ramfs ramfs '" + point + "'", "ramfs");
}
