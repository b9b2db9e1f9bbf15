// A vault drive's space as the drive's "properties" sheet and the format dialog show it: the file
// system mounted on the drive folder (its kind, size and free bytes) and the size of the vault's
// disk, which is there whether or not it holds a file system.
#pragma once

#include <cstdint>
#include <string>

namespace quillet::platform {

struct DriveSpace {
  std::string fileSystem;  // as the user knows it: "ext4", "NTFS", "FAT32"...; the type otherwise
  uint64_t capacity = 0;   // bytes of the file system
  uint64_t freeBytes = 0;  // bytes still free for the drive's user
};

// The file system mounted exactly on `folder` (a drive folder, drives/X). ERROR_UNRECOGNIZED_VOLUME
// when none is mounted there: a locked drive or an unformatted disk has no space to report.
uint32_t GetDriveSpace(const std::string& folder, DriveSpace* space);

// The size of the vault disk of the letter (devices/Cofferix/Disk_X). ERROR_INVALID_DRIVE when the
// letter has no vault disk.
uint32_t GetVaultDiskSize(char letter, uint64_t* bytes);

}  // namespace quillet::platform
