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

  // Unmounts the drives and disks, and detaches the loop devices, that a driver which ended
  // without cleaning up left under the machine root.
  static void CleanUp();
};

std::string DiskPath(char16_t letter);
std::string DrivePath(char16_t letter);

}  // namespace quillet
