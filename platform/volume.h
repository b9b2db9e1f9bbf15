// A vault drive's volume, "\\.\X:", as the lock and dismount controls see it. The volume's file
// system, when the driver has mounted one, sits on the drive root `drives/X` under the machine
// root. Locking flushes that file system (syncfs); dismounting detaches it (umount2 with
// MNT_DETACH), so a volume that other programs still hold open is dismounted all the same. A
// drive whose disk holds no mounted file system has nothing to flush or detach.
#pragma once

#include <cstdint>
#include <string>

namespace quillet::platform {

class Volume {
 public:
  // 0, or ERROR_INVALID_NAME for a letter outside A..Z (either case).
  uint32_t Open(char16_t letter);
  // 0 or a Win32 error code.
  uint32_t Lock();
  // 0, or a Win32 error code with the file system still mounted (5 without the privilege).
  uint32_t Dismount();

  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

// True when a file system is mounted on exactly this folder.
bool IsMountPoint(const std::string& folder);

}  // namespace quillet::platform
