// Formatting a vault's volume and reading or setting its label, as the format routine, the
// shell's format dialog and GetVolumeInformationW / SetVolumeLabelW do on Windows.
//
// A volume is named by its drive root: the native folder `drives/X` under the machine root (with
// or without a trailing '/'), or the Windows form "X:\" / "X:". The work is done on the vault's
// disk `devices/Cofferix/Disk_X`, which belongs to the user the vault was unlocked for, so these
// calls work with that user's rights; the driver takes the drive down before and mounts it again
// afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace quillet::platform {

// File system names FormatVolume takes. "NTFS", the name the system itself asks for, makes the
// native file system, ext4. NTFS itself, for vaults that must also open on Windows, is asked for
// by its Linux name "ntfs"; "FAT", "FAT32" and "vfat" make a FAT file system.
inline constexpr const char* kSystemFileSystem = "NTFS";
inline constexpr const char* kFileSystemExt4 = "ext4";
inline constexpr const char* kFileSystemNtfs = "ntfs";
inline constexpr const char* kFileSystemVfat = "vfat";

// Receives the percentage done, 0..100, rising; returning false cancels the format.
using FormatProgress = std::function<bool(uint32_t percent)>;

// Makes a new file system on the volume. A full (not quick) format first writes zeros over the
// whole disk. The driver unmounts the drive before (ERROR_SHARING_VIOLATION while a program still
// uses it) and mounts the new file system afterwards. The new ext4 file system's root folder
// belongs to the disk's owner, with rights for the owner alone (0700), as NTFS and FAT volumes
// are mounted. Win32 error code: ERROR_INVALID_PARAMETER for an unknown file
// system name, ERROR_INVALID_DRIVE (15) for a root that is no vault drive.
uint32_t FormatVolume(const std::string& driveRoot, const std::string& fileSystem,
                      const std::string& label, bool quick, const FormatProgress& progress);

// The label of the volume's file system (empty when it has none). ERROR_UNRECOGNIZED_VOLUME when
// the disk holds no file system.
uint32_t GetVolumeLabel(const std::string& driveRoot, std::string* label);
// Sets the label, cut to what the file system holds (ext4: 16 bytes, FAT: 11 characters). A
// mounted volume is relabelled in place where the kernel allows it, otherwise unmounted for it
// (ERROR_SHARING_VIOLATION while in use) and mounted again.
uint32_t SetVolumeLabel(const std::string& driveRoot, const std::string& label);

}  // namespace quillet::platform
