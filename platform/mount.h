// Mounting and unmounting file systems, and the mount table as this process sees it. (Whether a
// folder is a mount point: IsMountPoint in platform/volume.h.)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillet::platform {

struct MountEntry {
  std::string mountPoint;
  std::string source;
  std::string type;  // "ext4", "fuse.ntfs-3g", ...
};

// The mounts of this process's namespace, in the order they were made (parents before children).
std::vector<MountEntry> ListMounts();
// The mounts at or below `folder`, children before parents (the order to unmount them in).
std::vector<MountEntry> MountsAtOrBelow(const std::string& folder);

// Mounts a kernel file system, without set-user-id programs or device files. Win32 error code.
uint32_t MountFileSystem(const std::string& source, const std::string& target,
                         const std::string& type, const std::string& options);

enum class UnmountMode {
  Normal,  // fails with ERROR_SHARING_VIOLATION while anything on it is in use
  Detach,  // takes it out of the tree now; it goes once its last user lets go
};
uint32_t UnmountFileSystem(const std::string& target, UnmountMode mode);

// Whether the running kernel has a driver for the file system type (/proc/filesystems).
bool KernelHasFileSystem(const std::string& type);

// Removes a folder that a file system was mounted on, if it is empty. Win32 error code.
uint32_t RemoveEmptyDirectory(const std::string& path);

// Writes every dirty block of the file system holding `path` (syncfs).
uint32_t SyncFileSystem(const std::string& path);

}  // namespace quillet::platform
