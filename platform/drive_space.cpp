#include "platform/drive_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <climits>
#include <cstdlib>

#include "platform/error.h"
#include "platform/mount.h"
#include "platform/paths.h"

namespace quillet::platform {
namespace {

// The names the format dialog offers, for the kernel's and FUSE's names of the same file systems.
// FUSE mounts are typed "fuse.<program>" (fuse.ntfs-3g, fuse.fusefat), or "fuseblk" for a block
// device, which here is ntfs-3g's.
std::string FileSystemName(const std::string& type) {
  const std::string kind = type.rfind("fuse.", 0) == 0 ? type.substr(5) : type;
  if (kind == "ext2" || kind == "ext3" || kind == "ext4") return kind;
  if (kind == "ntfs" || kind == "ntfs3" || kind == "ntfs-3g" || kind == "fuseblk") return "NTFS";
  if (kind == "vfat" || kind == "msdos" || kind == "fusefat") return "FAT";
  return kind;
}

}  // namespace

uint32_t GetDriveSpace(const std::string& folder, DriveSpace* space) {
  *space = DriveSpace{};
  char resolved[PATH_MAX];
  if (::realpath(folder.c_str(), resolved) == nullptr) return ERROR_UNRECOGNIZED_VOLUME;
  // The last mount on the folder is the one its users see.
  const MountEntry* found = nullptr;
  const std::vector<MountEntry> mounts = ListMounts();
  for (const MountEntry& mount : mounts) {
    if (mount.mountPoint == resolved) found = &mount;
  }
  if (found == nullptr) return ERROR_UNRECOGNIZED_VOLUME;
  struct statvfs vfs {};
  if (::statvfs(resolved, &vfs) != 0) return LastError(resolved);
  space->fileSystem = FileSystemName(found->type);
  space->capacity = uint64_t(vfs.f_blocks) * vfs.f_frsize;
  space->freeBytes = uint64_t(vfs.f_bavail) * vfs.f_frsize;
  return ERROR_SUCCESS;
}

uint32_t GetVaultDiskSize(char letter, uint64_t* bytes) {
  *bytes = 0;
  if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return ERROR_INVALID_DRIVE;
  const std::string disk = MachinePath(std::string("devices/Cofferix/Disk_") + letter);
  struct stat info {};
  if (::stat(disk.c_str(), &info) != 0) return ERROR_INVALID_DRIVE;
  *bytes = uint64_t(info.st_size);
  return ERROR_SUCCESS;
}

}  // namespace quillet::platform
