// How the driver shows a vault to the system: its disk device, and the drive on which the file
// system found on that disk is mounted. The real provider serves the disk through FUSE and mounts
// the drive under the machine root; tests put their own in its place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/fuse_disk.h"

namespace quillet {

struct DiskOwner {
  uint32_t uid = 0;
  uint32_t gid = 0;
};

struct DiskShape {
  uint64_t size = 0;
  DiskOwner owner;
  uint32_t maxRead = 0;   // the largest read and write the backend takes at once
  uint32_t maxWrite = 0;
};

class AttachedDisk {
 public:
  virtual ~AttachedDisk() = default;
  // Recognises the file system on the disk and mounts it on the drive, after unmounting what was
  // mounted there. A disk with nothing recognisable on it is left without a drive (success).
  // Win32 error code.
  virtual uint32_t MountDrive() = 0;
  // Writes the drive's dirty data to the disk; nothing to do without a mounted drive.
  virtual void SyncDrive() = 0;
  // Unmounts the drive's file system; ERROR_SHARING_VIOLATION while it is in use, unless forced,
  // which detaches it from the tree all the same. Win32 error code.
  virtual uint32_t UnmountDrive(bool force) = 0;
  // Takes the disk away (its drive is detached first). Every transfer it handed to the backend
  // has been answered when this returns.
  virtual void Remove() = 0;
};

class DiskProvider {
 public:
  virtual ~DiskProvider() = default;
  // Shows a disk of that shape for drive letter `letter` (A..Z) whose transfers go to `backend`.
  // Win32 error code.
  virtual uint32_t Attach(char16_t letter, const DiskShape& shape, platform::DiskBackend* backend,
                          std::unique_ptr<AttachedDisk>* out) = 0;
};

}  // namespace quillet
