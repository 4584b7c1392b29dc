// SPDX-License-Identifier: MIT
// File systems mounted for one test, for the behaviours that only some file
// systems have: an XFS image with reflink (cloning, shared extents), a
// size-limited tmpfs (a real ENOSPC, and a file system the in-kernel copy
// cannot reach from the work directory), and ramfs (no ACLs, no xattrs).
// Each is unmounted when the object goes; declare it after the scratch_dir
// that holds it so it goes first.
#pragma once

#include <string>

struct scratch_mount {
  std::string dir;          // the mount point; empty when nothing is mounted
  std::string image;        // the loop image, if any
  std::string skip_reason;  // why nothing could be mounted

  scratch_mount() = default;
  scratch_mount(const scratch_mount&) = delete;
  scratch_mount& operator=(const scratch_mount&) = delete;
  ~scratch_mount();

  bool mounted() const { return !dir.empty(); }
};

// Mounts a fresh 512 MiB XFS image with reflink=1 at parent/xfs (image at
// parent/xfs.img). Needs root, mkfs.xfs and a loop device.
void mount_xfs(scratch_mount* mount, const std::string& parent);

// Mounts a tmpfs of the given size ("1m") at parent/tmpfs.
void mount_tmpfs(scratch_mount* mount, const std::string& parent, const std::string& size);

// Mounts a ramfs at parent/ramfs.
void mount_ramfs(scratch_mount* mount, const std::string& parent);
