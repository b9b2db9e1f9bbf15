// The disks and drives as Linux shows them: the disk of letter X is the file
// `devices/Cofferix/Disk_X` under the machine root, served through FUSE; the file system found on
// it is mounted on the folder `drives/X` (ext2/3/4 by the kernel on a loop device, NTFS by
// ntfs-3g, FAT by the kernel or, where it has no FAT driver, by fusefat).
#pragma once

#include <string>

#include "driver/disk_provider.h"

namespace quillet {

class SystemDisks : public DiskProvider {
 public:
  uint32_t Attach(char16_t letter, const DiskShape& shape, platform::DiskBackend* backend,
                  std::unique_ptr<AttachedDisk>* out) override;

  // Unmounts the drives and disks, detaches the loop devices and removes the drive letters that
  // a driver or service which ended without cleaning up left under the machine root. Runs
  // before any service attaches.
  static void CleanUp();
  // The same for one letter, before the letter is shown again.
  static void CleanUpLetter(char16_t letter);
};

std::string DiskPath(char16_t letter);
std::string DrivePath(char16_t letter);

}  // namespace quillet
