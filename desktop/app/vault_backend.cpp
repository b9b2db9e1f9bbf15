#include "desktop/app/vault_backend.h"

#include "desktop/driverctl/vault_ctl.h"
#include "platform/dos_device.h"

namespace quillet {

uint32_t SystemVaultBackend::Create(DriveLetter letter, const std::u16string& imagePath,
                                    const std::u16string& vaultPassword, const std::u16string& masterPassword,
                                    uint32_t keyLength, uint64_t sizeMiB, uint32_t methodIndex,
                                    std::u16string* vaultId, uint32_t window) {
  return VaultCtlCreate(letter.letter(), imagePath, vaultPassword, masterPassword, keyLength, sizeMiB, methodIndex,
                        vaultId, window);
}

uint32_t SystemVaultBackend::Attach(DriveLetter letter, const std::u16string& imagePath,
                                    const std::u16string& vaultPassword, const std::u16string& masterPassword,
                                    std::u16string* vaultId, uint32_t window) {
  return VaultCtlAttach(letter.letter(), imagePath, vaultPassword, masterPassword, vaultId, window);
}

uint32_t SystemVaultBackend::Mount(DriveLetter letter, const std::u16string& imagePath,
                                   const std::u16string& masterPassword, const std::u16string& vaultId,
                                   uint32_t window) {
  return VaultCtlMount(letter.letter(), imagePath, masterPassword, vaultId, window);
}

uint32_t SystemVaultBackend::Unmount(DriveLetter letter) { return VaultCtlUnmount(letter.letter()); }

uint32_t SystemVaultBackend::Forget(const std::u16string& vaultId, const std::u16string& masterPassword) {
  return VaultCtlForget(vaultId, masterPassword);
}

uint32_t SystemVaultBackend::GetMethods(std::vector<MethodInfo>* methods) { return VaultCtlGetMethods(methods); }

uint32_t SystemVaultBackend::SetIdleTime(uint64_t seconds) { return VaultCtlSetIdleTime(seconds); }

uint32_t SystemVaultBackend::CreatePasswordDb(const std::u16string& masterPassword) {
  return VaultCtlCreatePasswordDb(masterPassword);
}

uint32_t SystemVaultBackend::ChangeMasterPassword(const std::u16string& oldPassword,
                                                  const std::u16string& newPassword) {
  return VaultCtlChangeMasterPassword(oldPassword, newPassword);
}

uint32_t SystemVaultBackend::VerifyMasterPassword(const std::u16string& masterPassword) {
  return VaultCtlVerifyMasterPassword(masterPassword);
}

uint32_t SystemVaultBackend::ChangeVaultPassword(const std::u16string& masterPassword,
                                                 const std::u16string& newVaultPassword,
                                                 const std::u16string& imagePath, const std::u16string& vaultId,
                                                 uint32_t window) {
  return VaultCtlChangeVaultPassword(masterPassword, newVaultPassword, imagePath, vaultId, window);
}

bool SystemVaultBackend::DriveInUse(DriveLetter letter) {
  return platform::QueryDosDevice(letter.Drive());
}

bool SystemVaultBackend::IsVaultDrive(DriveLetter letter) {
  std::string device;
  return platform::QueryDosDevice(letter.Drive(), &device) &&
         device == std::string("\\Device\\Cofferix\\Disk_") + letter.ascii();
}

uint32_t SystemVaultBackend::FormatVolume(const std::string& driveRoot, const std::string& fileSystem,
                                          const std::string& label, bool quick,
                                          const platform::FormatProgress& progress) {
  return platform::FormatVolume(driveRoot, fileSystem, label, quick, progress);
}

uint32_t SystemVaultBackend::GetVolumeLabel(const std::string& driveRoot, std::string* label) {
  return platform::GetVolumeLabel(driveRoot, label);
}

uint32_t SystemVaultBackend::SetVolumeLabel(const std::string& driveRoot, const std::string& label) {
  return platform::SetVolumeLabel(driveRoot, label);
}

}  // namespace quillet
