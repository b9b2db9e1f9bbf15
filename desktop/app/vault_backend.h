// What the application core asks of the driver, the service and the vault volumes: the requests
// of the driver control client, whether a drive letter is in use, and the volume tools. The
// desktop program and cofferctl use SystemVaultBackend; tests put a scripted one in its place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/method_info.h"
#include "desktop/app/drive_letter.h"
#include "platform/error.h"
#include "platform/format_volume.h"

namespace quillet {

class VaultBackend {
 public:
  virtual ~VaultBackend() = default;

  // The driver control requests; 0 or a Win32-style code, as the VaultCtl functions return them.
  virtual platform::Win32Error Create(DriveLetter letter, const std::u16string& imagePath,
                                      const std::u16string& vaultPassword, const std::u16string& masterPassword,
                                      uint32_t keyLength, uint64_t sizeMiB, uint32_t methodIndex,
                                      std::u16string* vaultId, uint32_t window) = 0;
  virtual platform::Win32Error Attach(DriveLetter letter, const std::u16string& imagePath,
                                      const std::u16string& vaultPassword, const std::u16string& masterPassword,
                                      std::u16string* vaultId, uint32_t window) = 0;
  virtual platform::Win32Error Mount(DriveLetter letter, const std::u16string& imagePath,
                                     const std::u16string& masterPassword, const std::u16string& vaultId,
                                     uint32_t window) = 0;
  virtual platform::Win32Error Unmount(DriveLetter letter) = 0;
  // Takes the vault's password out of the password database.
  virtual platform::Win32Error Forget(const std::u16string& vaultId, const std::u16string& masterPassword) = 0;
  virtual platform::Win32Error GetMethods(std::vector<MethodInfo>* methods) = 0;
  virtual platform::Win32Error SetIdleTime(uint64_t seconds) = 0;
  virtual platform::Win32Error CreatePasswordDb(const std::u16string& masterPassword) = 0;
  virtual platform::Win32Error ChangeMasterPassword(const std::u16string& oldPassword,
                                                    const std::u16string& newPassword) = 0;
  virtual platform::Win32Error VerifyMasterPassword(const std::u16string& masterPassword) = 0;
  virtual platform::Win32Error ChangeVaultPassword(const std::u16string& masterPassword,
                                                   const std::u16string& newVaultPassword,
                                                   const std::u16string& imagePath, const std::u16string& vaultId,
                                                   uint32_t window) = 0;

  // Whether "X:" names a drive: the stand-in for the bitmask of GetLogicalDrives and for
  // QueryDosDeviceW yielding a target.
  virtual bool DriveInUse(DriveLetter letter) = 0;
  // Whether "X:" is a vault disk of the driver: its device is "\Device\Cofferix\Disk_X".
  virtual bool IsVaultDrive(DriveLetter letter) = 0;

  // The volume tools of platform/format_volume.h, on the drive's root ("E:\").
  virtual platform::Win32Error FormatVolume(DriveLetter drive, const std::string& fileSystem,
                                            const std::string& label, bool quick,
                                            const platform::FormatProgress& progress) = 0;
  virtual platform::Win32Error GetVolumeLabel(DriveLetter drive, std::string* label) = 0;
  virtual platform::Win32Error SetVolumeLabel(DriveLetter drive, const std::string& label) = 0;
};

// The real one: VaultCtl requests to the driver stand-in, DOS device names, FormatVolume.
class SystemVaultBackend : public VaultBackend {
 public:
  platform::Win32Error Create(DriveLetter letter, const std::u16string& imagePath, const std::u16string& vaultPassword,
                              const std::u16string& masterPassword, uint32_t keyLength, uint64_t sizeMiB,
                              uint32_t methodIndex, std::u16string* vaultId, uint32_t window) override;
  platform::Win32Error Attach(DriveLetter letter, const std::u16string& imagePath, const std::u16string& vaultPassword,
                              const std::u16string& masterPassword, std::u16string* vaultId, uint32_t window) override;
  platform::Win32Error Mount(DriveLetter letter, const std::u16string& imagePath, const std::u16string& masterPassword,
                             const std::u16string& vaultId, uint32_t window) override;
  platform::Win32Error Unmount(DriveLetter letter) override;
  platform::Win32Error Forget(const std::u16string& vaultId, const std::u16string& masterPassword) override;
  platform::Win32Error GetMethods(std::vector<MethodInfo>* methods) override;
  platform::Win32Error SetIdleTime(uint64_t seconds) override;
  platform::Win32Error CreatePasswordDb(const std::u16string& masterPassword) override;
  platform::Win32Error ChangeMasterPassword(const std::u16string& oldPassword, const std::u16string& newPassword) override;
  platform::Win32Error VerifyMasterPassword(const std::u16string& masterPassword) override;
  platform::Win32Error ChangeVaultPassword(const std::u16string& masterPassword, const std::u16string& newVaultPassword,
                                           const std::u16string& imagePath, const std::u16string& vaultId,
                                           uint32_t window) override;
  bool DriveInUse(DriveLetter letter) override;
  bool IsVaultDrive(DriveLetter letter) override;
  platform::Win32Error FormatVolume(DriveLetter drive, const std::string& fileSystem, const std::string& label,
                                    bool quick, const platform::FormatProgress& progress) override;
  platform::Win32Error GetVolumeLabel(DriveLetter drive, std::string* label) override;
  platform::Win32Error SetVolumeLabel(DriveLetter drive, const std::string& label) override;
};

}  // namespace quillet
