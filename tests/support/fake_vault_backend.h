// An in-memory stand-in for the driver, the service and the volumes, for testing the application
// core's flows without them. It keeps a password database (one master password, the vaults it
// guards), vault images (each a real file, so the flows' file checks see it), drives in use and
// volume labels, and records every request.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "desktop/app/vault_backend.h"

namespace quillet::test {

class FakeVaultBackend : public VaultBackend {
 public:
  struct Image {
    std::u16string vaultId;
    std::u16string vaultPassword;  // empty: guarded by the master password only
    uint64_t sizeMiB = 0;
    uint32_t method = 0;
    uint32_t keyLength = 0;
  };

  FakeVaultBackend();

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
  bool DriveInUse(DriveLetter letter) override { return drivesInUse.count(letter.letter()) != 0; }
  bool IsVaultDrive(DriveLetter letter) override { return mountedImages.count(letter.letter()) != 0; }
  platform::Win32Error FormatVolume(DriveLetter drive, const std::string& fileSystem, const std::string& label,
                                    bool quick, const platform::FormatProgress& progress) override;
  platform::Win32Error GetVolumeLabel(DriveLetter drive, std::string* label) override;
  platform::Win32Error SetVolumeLabel(DriveLetter drive, const std::string& label) override;

  // A vault image file on disk (holding its VaultId, so a moved or copied file stays the same
  // vault) and in the database under `master`.
  std::u16string AddImage(const std::string& path, const std::u16string& vaultPassword = {});
  // The vault whose image file is at `path`; null when there is none.
  Image* ImageAt(const std::string& path);

  // The password database: present once created.
  bool databaseExists = false;
  std::u16string master;
  // The file CreatePasswordDb writes, as the service writes cxpdb.dat; none when empty.
  std::string databaseFile;

  std::map<std::u16string, Image> images;  // by VaultId
  // VaultIds the database no longer holds (taken out by Forget).
  std::set<std::u16string> forgotten;
  std::set<char16_t> drivesInUse;
  std::map<char16_t, std::string> mountedImages;
  // The window each mounted letter's unmount is told to (WM_VAULT_UNMOUNTED), as the service keeps it.
  std::map<char16_t, uint32_t> mountWindows;
  std::set<char16_t> formatted;
  std::map<char16_t, std::string> labels;
  std::vector<MethodInfo> methods;
  bool serviceRunning = true;

  // A status that the named request ("Create", "Mount", "Format", ...) answers instead of its
  // work, once per entry.
  std::map<std::string, std::vector<uint32_t>> failures;
  // Every request, as "Name arg arg...".
  std::vector<std::string> calls;
  uint64_t idleTime = ~uint64_t(0);

 private:
  bool Fail(const std::string& request, uint32_t* status);
  bool MasterMatches(const std::u16string& password) const;
};

// A method row for tests.
MethodInfo TestMethod(const std::u16string& name, uint32_t defaultLength, uint32_t minLength,
                      uint32_t maxLength, uint32_t step, uint32_t iv = 16);

}  // namespace quillet::test
