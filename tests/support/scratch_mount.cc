// SPDX-License-Identifier: MIT
// Mounting and unmounting the file systems of scratch_mount.h.
#include "tests/support/scratch_mount.h"

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/scratch.h"

namespace {

bool prepare(scratch_mount* mount, const std::string& point) {
  if (geteuid() != 0) {
    mount->skip_reason = "mounting needs root";
    return false;
  }
  if (mkdir(point.c_str(), 0755) != 0) {
    mount->skip_reason = "cannot make the mount point " + point;
    return false;
  }
  return true;
}

void finish(scratch_mount* mount, const std::string& point, const std::string& command,
            const std::string& what) {
  if (shell(command + " >/dev/null 2>&1") == 0)
    mount->dir = point;
  else
    mount->skip_reason = "cannot mount " + what + " here (" + command + " failed)";
}

}  // namespace

scratch_mount::~scratch_mount() {
  if (!dir.empty() && shell("umount '" + dir + "' 2>/dev/null") != 0)
    (void)shell("umount -l '" + dir + "' 2>/dev/null");
  if (!image.empty()) unlink(image.c_str());
}

void mount_xfs(scratch_mount* mount, const std::string& parent) {
  std::string point = parent + "/xfs";
  if (shell("command -v mkfs.xfs >/dev/null 2>&1") != 0) {
    mount->skip_reason = "mkfs.xfs is not installed";
    return;
  }
  if (!prepare(mount, point)) return;
  mount->image = parent + "/xfs.img";
  std::string img = "'" + mount->image + "'";
  finish(mount, point,
         "truncate -s 512M " + img + " && mkfs.xfs -q -m reflink=1 " + img + " && mount -o loop " +
             img + " '" + point + "'",
         "a loop XFS image");
}

void mount_tmpfs(scratch_mount* mount, const std::string& parent, const std::string& size) {
  std::string point = parent + "/tmpfs";
  if (!prepare(mount, point)) return;
  finish(mount, point, "mount -t tmpfs -o size=" + size + " tmpfs '" + point + "'", "tmpfs");
}

void mount_ramfs(scratch_mount* mount, const std::string& parent) {
  std::string point = parent + "/ramfs";
  if (!prepare(mount, point)) return;
  finish(mount, point, "mount -t ramfs ramfs '" + point + "'", "ramfs");
}
