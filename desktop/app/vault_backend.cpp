/*
 * Implements VaultBackend for the running system by forwarding each call to a matching VaultCtl
 * request, DOS device query or platform volume function. No method adds checks or keeps state, and
 * every return code passes through unchanged. The DriveLetter is converted for each target:
 * letter() for VaultCtl requests, Drive() for device queries and Root() for volume tools.
 */
#include "desktop/app/vault_backend.h"

#include "desktop/driverctl/vault_ctl.h"
#include "platform/dos_device.h"

namespace quillet {

platform::Win32Error SystemVaultBackend::Create(DriveLetter letter, const std::u16string& imagePath,
                                                const std::u16string& vaultPassword, const std::u16string& masterPassword,
                                                uint32_t keyLength, uint64_t sizeMiB, uint32_t methodIndex,
                                                std::u16string* vaultId, uint32_t window) {
  // Only the drive letter is converted; every other argument passes through in the same order.
  return VaultCtlCreate(letter.letter(), imagePath, vaultPassword, masterPassword, keyLength, sizeMiB, methodIndex,
                        vaultId, window);
}

platform::Win32Error SystemVaultBackend::Attach(DriveLetter letter, const std::u16string& imagePath,
                                                const std::u16string& vaultPassword, const std::u16string& masterPassword,
                                                std::u16string* vaultId, uint32_t window) {
  // Same as Create without the key length, size and method index.
  return VaultCtlAttach(letter.letter(), imagePath, vaultPassword, masterPassword, vaultId, window);
}

platform::Win32Error SystemVaultBackend::Mount(DriveLetter letter, const std::u16string& imagePath,
                                               const std::u16string& masterPassword, const std::u16string& vaultId,
                                               uint32_t window) {
  // Unlike Create and Attach, Mount takes the vault id as input rather than through a pointer.
  return VaultCtlMount(letter.letter(), imagePath, masterPassword, vaultId, window);
}

// Needs nothing but the letter.
platform::Win32Error SystemVaultBackend::Unmount(DriveLetter letter) { return VaultCtlUnmount(letter.letter()); }

platform::Win32Error SystemVaultBackend::Forget(const std::u16string& vaultId, const std::u16string& masterPassword) {
  // Works by vault id alone; no drive letter is involved.
  return VaultCtlForget(vaultId, masterPassword);
}

platform::Win32Error SystemVaultBackend::GetMethods(std::vector<MethodInfo>* methods) { return VaultCtlGetMethods(methods); }

platform::Win32Error SystemVaultBackend::SetIdleTime(uint64_t seconds) { return VaultCtlSetIdleTime(seconds); }

platform::Win32Error SystemVaultBackend::CreatePasswordDb(const std::u16string& masterPassword) {
  return VaultCtlCreatePasswordDb(masterPassword);
}

platform::Win32Error SystemVaultBackend::ChangeMasterPassword(const std::u16string& oldPassword,
                                                              const std::u16string& newPassword) {
  return VaultCtlChangeMasterPassword(oldPassword, newPassword);
}

platform::Win32Error SystemVaultBackend::VerifyMasterPassword(const std::u16string& masterPassword) {
  return VaultCtlVerifyMasterPassword(masterPassword);
}

platform::Win32Error SystemVaultBackend::ChangeVaultPassword(const std::u16string& masterPassword,
                                                             const std::u16string& newVaultPassword,
                                                             const std::u16string& imagePath, const std::u16string& vaultId,
                                                             uint32_t window) {
  return VaultCtlChangeVaultPassword(masterPassword, newVaultPassword, imagePath, vaultId, window);
}

bool SystemVaultBackend::DriveInUse(DriveLetter letter) {
  // The one-argument QueryDosDevice overload answers only whether the name maps to a device, not
  // which device it is.
  return platform::QueryDosDevice(letter.Drive());
}

bool SystemVaultBackend::IsVaultDrive(DriveLetter letter) {
  std::string device;
  // The target must match exactly; for E:, it must be \Device\Cofferix\Disk_E. A drive in use but
  // mapped elsewhere gives false here and true in DriveInUse.
  return platform::QueryDosDevice(letter.Drive(), &device) &&
         device == std::string("\\Device\\Cofferix\\Disk_") + letter.ascii();
}

platform::Win32Error SystemVaultBackend::FormatVolume(DriveLetter drive, const std::string& fileSystem,
                                                      const std::string& label, bool quick,
                                                      const platform::FormatProgress& progress) {
  // The volume functions take the root path, such as E:\, rather than the bare E:.
  return platform::FormatVolume(drive.Root(), fileSystem, label, quick, progress);
}

platform::Win32Error SystemVaultBackend::GetVolumeLabel(DriveLetter drive, std::string* label) {
  return platform::GetVolumeLabel(drive.Root(), label);
}

platform::Win32Error SystemVaultBackend::SetVolumeLabel(DriveLetter drive, const std::string& label) {
  return platform::SetVolumeLabel(drive.Root(), label);
}

}  // namespace quillet
