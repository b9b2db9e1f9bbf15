#include "tests/support/fake_vault_backend.h"

#include <algorithm>
#include <cstring>

#include "common/driver_protocol.h"
#include "common/status.h"
#include "common/text.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/random.h"
#include "platform/window_message.h"

namespace quillet::test {
namespace {

// Only converts call details to UTF-8 so they can go into the `calls` log lines.
std::string Narrow(const std::u16string& text) { return Utf16ToUtf8(text); }

// What the service answers for an image it cannot open: no file (123) or no folder (161).
uint32_t MissingImageStatus(const std::string& path) {
  // A relative path or a missing parent folder gives ERROR_BAD_PATHNAME. Anything else gives
  // ERROR_INVALID_NAME, and that includes a file that exists but whose text is not a known vault
  // id, because ImageAt returns null for it as well.
  if (platform::IsRelativePath(path) || !platform::DirectoryExists(platform::ParentPath(path))) {
    return platform::ERROR_BAD_PATHNAME;
  }
  return platform::ERROR_INVALID_NAME;
}

}  // namespace

// Copies at most 63 UTF-16 characters of the name. The rest of the value-initialized struct stays
// zero.
MethodInfo TestMethod(const std::u16string& name, uint32_t defaultLength, uint32_t minLength,
                      uint32_t maxLength, uint32_t step, uint32_t iv) {
  MethodInfo info{};
  std::memcpy(info.Name, name.c_str(), std::min<size_t>(name.size(), 63) * sizeof(char16_t));
  info.DefaultKeyLength = defaultLength;
  info.MinKeyLength = minLength;
  info.MaxKeyLength = maxLength;
  info.KeyLengthStep = step;
  info.IvLength = iv;
  return info;
}

// GetMethods returns this list in this order. For example, AES comes first with a default key of
// 32 and allowed lengths of 16 to 32 in steps of 8.
FakeVaultBackend::FakeVaultBackend() {
  methods = {TestMethod(u"AES", 32, 16, 32, 8), TestMethod(u"Blowfish", 56, 8, 56, 8, 8),
             TestMethod(u"Triple DES", 24, 16, 24, 8, 8)};
}

// While the service is marked as stopped, every request except Format, GetLabel and SetLabel fails
// with SERVICE_NOT_RUNNING, and those three still run. Otherwise `failures[request]` acts as a
// queue. With {A, B} queued under "Mount", the next two Mount calls return A and then B, and the
// third runs normally. The keys are the names passed here, such as "Verify", not the method names.
bool FakeVaultBackend::Fail(const std::string& request, uint32_t* status) {
  if (!serviceRunning && request != "Format" && request != "GetLabel" && request != "SetLabel") {
    *status = VAULT_STATUS_SERVICE_NOT_RUNNING;
    return true;
  }
  auto it = failures.find(request);
  if (it == failures.end() || it->second.empty()) return false;
  *status = it->second.front();
  it->second.erase(it->second.begin());
  return true;
}

// Returns false whenever no database exists, even if the password equals the stored `master`.
bool FakeVaultBackend::MasterMatches(const std::u16string& password) const {
  return databaseExists && password == master;
}

// Each call gets a fresh GUID, so adding the same path twice leaves two records, and the file
// names only the newer one. The size of 10 MiB is the default that Create overwrites.
std::u16string FakeVaultBackend::AddImage(const std::string& path, const std::u16string& vaultPassword) {
  Image image;
  image.vaultId = Utf8ToUtf16(platform::GuidToString(platform::NewGuid()));
  image.vaultPassword = vaultPassword;
  image.sizeMiB = 10;
  images[image.vaultId] = image;
  const std::string text = Utf16ToUtf8(image.vaultId);
  platform::WriteWholeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
  return image.vaultId;
}

// Treats the file's whole content as the id. A missing, unreadable or edited file, or one naming
// no record, gives null.
FakeVaultBackend::Image* FakeVaultBackend::ImageAt(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (platform::ReadWholeFile(path, &bytes) != 0) return nullptr;
  const auto it = images.find(Utf8ToUtf16(std::string(bytes.begin(), bytes.end())));
  return it == images.end() ? nullptr : &it->second;
}

platform::Win32Error FakeVaultBackend::Create(DriveLetter drive, const std::u16string& imagePath,
                                              const std::u16string& vaultPassword, const std::u16string& masterPassword,
                                              uint32_t keyLength, uint64_t sizeMiB, uint32_t methodIndex,
                                              std::u16string* vaultId, uint32_t window) {
  const char16_t letter = drive.letter();
  calls.push_back("Create " + Narrow(std::u16string(1, letter)) + " " + Narrow(imagePath) + " vault=" +
                  Narrow(vaultPassword) + " master=" + Narrow(masterPassword) + " key=" +
                  std::to_string(keyLength) + " size=" + std::to_string(sizeMiB) + " method=" +
                  std::to_string(methodIndex) + " window=" + std::to_string(window));
  uint32_t status;
  // The checks run in this order: scripted failure, letter in use, master password, existing file,
  // then bad path. So a wrong master against an existing file answers WRONG_PASSWORD.
  if (Fail("Create", &status)) return status;
  if (drivesInUse.count(letter)) return VAULT_STATUS_LETTER_IN_USE;
  if (!MasterMatches(masterPassword)) return VAULT_STATUS_WRONG_PASSWORD;
  const std::string path = Narrow(imagePath);
  if (platform::FileExists(path)) return platform::ERROR_FILE_EXISTS;
  if (platform::IsRelativePath(path) || !platform::DirectoryExists(platform::ParentPath(path))) {
    return platform::ERROR_BAD_PATHNAME;
  }
  // AddImage writes the image file, and only afterwards are the requested size, method and key
  // length stored over its defaults. The method index is stored without checking it against
  // `methods`.
  const std::u16string id = AddImage(path, vaultPassword);
  images[id].sizeMiB = sizeMiB;
  images[id].method = methodIndex;
  images[id].keyLength = keyLength;
  drivesInUse.insert(letter);
  mountedImages[letter] = path;
  mountWindows[letter] = window;
  if (vaultId) *vaultId = id;
  return 0;
}

platform::Win32Error FakeVaultBackend::Attach(DriveLetter drive, const std::u16string& imagePath,
                                              const std::u16string& vaultPassword, const std::u16string& masterPassword,
                                              std::u16string* vaultId, uint32_t window) {
  const char16_t letter = drive.letter();
  calls.push_back("Attach " + Narrow(std::u16string(1, letter)) + " " + Narrow(imagePath) + " vault=" +
                  Narrow(vaultPassword) + " master=" + Narrow(masterPassword) + " window=" +
                  std::to_string(window));
  uint32_t status;
  // Attach checks only the vault password. The master password goes into the log line and nowhere
  // else.
  if (Fail("Attach", &status)) return status;
  if (drivesInUse.count(letter)) return VAULT_STATUS_LETTER_IN_USE;
  const std::string path = Narrow(imagePath);
  const Image* image = ImageAt(path);
  if (image == nullptr) return MissingImageStatus(path);
  if (image->vaultPassword != vaultPassword) return VAULT_STATUS_WRONG_PASSWORD_OR_IMAGE;
  drivesInUse.insert(letter);
  mountedImages[letter] = path;
  mountWindows[letter] = window;
  if (vaultId) *vaultId = image->vaultId;
  return 0;
}

platform::Win32Error FakeVaultBackend::Mount(DriveLetter drive, const std::u16string& imagePath,
                                             const std::u16string& masterPassword, const std::u16string& vaultId,
                                             uint32_t window) {
  const char16_t letter = drive.letter();
  calls.push_back("Mount " + Narrow(std::u16string(1, letter)) + " " + Narrow(imagePath) + " master=" +
                  Narrow(masterPassword) + " id=" + Narrow(vaultId) + " window=" + std::to_string(window));
  uint32_t status;
  if (Fail("Mount", &status)) return status;
  if (drivesInUse.count(letter)) return VAULT_STATUS_LETTER_IN_USE;
  const std::string path = Narrow(imagePath);
  const Image* found = ImageAt(path);
  if (found == nullptr) return MissingImageStatus(path);
  const Image& image = *found;
  // The typed password opens the vault as its own password, or as the master password of the
  // database that holds the vault's.
  const bool opens = (!image.vaultPassword.empty() && masterPassword == image.vaultPassword) ||
                     (MasterMatches(masterPassword) && image.vaultId == vaultId && !forgotten.count(vaultId));
  if (!opens) return VAULT_STATUS_WRONG_PASSWORD_OR_IMAGE;
  drivesInUse.insert(letter);
  mountedImages[letter] = path;
  mountWindows[letter] = window;
  return 0;
}

platform::Win32Error FakeVaultBackend::Unmount(DriveLetter drive) {
  const char16_t letter = drive.letter();
  calls.push_back("Unmount " + Narrow(std::u16string(1, letter)));
  uint32_t status;
  if (Fail("Unmount", &status)) return status;
  // A letter that is only in `drivesInUse`, with no mounted image, is refused here and stays in
  // use.
  if (!mountedImages.count(letter)) return platform::ERROR_INVALID_PARAMETER;
  mountedImages.erase(letter);
  drivesInUse.erase(letter);
  // Posts to the window recorded when the drive was mounted. That entry is read before it is
  // erased on the next line.
  platform::PostWindowMessage(mountWindows[letter], {WM_VAULT_UNMOUNTED, uint32_t(letter), 0});
  mountWindows.erase(letter);
  return 0;
}

platform::Win32Error FakeVaultBackend::Forget(const std::u16string& vaultId, const std::u16string& masterPassword) {
  calls.push_back("Forget " + Narrow(vaultId) + " master=" + Narrow(masterPassword));
  uint32_t status;
  if (Fail("Forget", &status)) return status;
  if (!MasterMatches(masterPassword)) return VAULT_STATUS_WRONG_PASSWORD;
  // Both an unknown id and forgetting the same id a second time give ERROR_INVALID_PARAMETER.
  if (!images.count(vaultId) || forgotten.count(vaultId)) return platform::ERROR_INVALID_PARAMETER;
  forgotten.insert(vaultId);
  return 0;
}

platform::Win32Error FakeVaultBackend::GetMethods(std::vector<MethodInfo>* out) {
  calls.push_back("GetMethods");
  uint32_t status;
  if (Fail("GetMethods", &status)) return status;
  // Appends to `out` without clearing what it already holds.
  out->insert(out->end(), methods.begin(), methods.end());
  return 0;
}

platform::Win32Error FakeVaultBackend::SetIdleTime(uint64_t seconds) {
  calls.push_back("SetIdleTime " + std::to_string(seconds));
  uint32_t status;
  if (Fail("SetIdleTime", &status)) return status;
  idleTime = seconds;
  return 0;
}

platform::Win32Error FakeVaultBackend::CreatePasswordDb(const std::u16string& masterPassword) {
  calls.push_back("CreatePasswordDb " + Narrow(masterPassword));
  uint32_t status;
  if (Fail("CreatePasswordDb", &status)) return status;
  databaseExists = true;
  master = masterPassword;
  // Writes the file only when a test set `databaseFile`, using fixed filler bytes, so its presence
  // can be checked on disk.
  if (!databaseFile.empty()) platform::WriteWholeFile(databaseFile, std::vector<uint8_t>(24, 0xDB));
  return 0;
}

platform::Win32Error FakeVaultBackend::ChangeMasterPassword(const std::u16string& oldPassword,
                                                            const std::u16string& newPassword) {
  calls.push_back("ChangeMasterPassword " + Narrow(oldPassword) + " " + Narrow(newPassword));
  uint32_t status;
  if (Fail("ChangeMasterPassword", &status)) return status;
  if (!MasterMatches(oldPassword)) return VAULT_STATUS_WRONG_PASSWORD;
  master = newPassword;
  return 0;
}

platform::Win32Error FakeVaultBackend::VerifyMasterPassword(const std::u16string& masterPassword) {
  calls.push_back("Verify " + Narrow(masterPassword));
  uint32_t status;
  if (Fail("Verify", &status)) return status;
  // A missing database is reported before the password is looked at, so even the stored master
  // gets ERROR_INVALID_NAME in that case.
  if (!databaseExists) return platform::ERROR_INVALID_NAME;  // the database file is missing
  return MasterMatches(masterPassword) ? 0 : VAULT_STATUS_WRONG_PASSWORD;
}

platform::Win32Error FakeVaultBackend::ChangeVaultPassword(const std::u16string& masterPassword,
                                                           const std::u16string& newVaultPassword,
                                                           const std::u16string& imagePath, const std::u16string& vaultId,
                                                           uint32_t window) {
  calls.push_back("ChangeVaultPassword master=" + Narrow(masterPassword) + " new=" + Narrow(newVaultPassword) +
                  " " + Narrow(imagePath) + " id=" + Narrow(vaultId) + " window=" + std::to_string(window));
  uint32_t status;
  if (Fail("ChangeVaultPassword", &status)) return status;
  if (!MasterMatches(masterPassword)) return VAULT_STATUS_WRONG_PASSWORD;
  Image* image = ImageAt(Narrow(imagePath));
  if (image == nullptr) return MissingImageStatus(Narrow(imagePath));
  // The service posts its progress after each MiB re-enciphered.
  for (const uint32_t percent : {0u, 50u, 100u}) {
    platform::PostWindowMessage(window, {WM_VAULT_REKEY_PROGRESS, percent, 0});
  }
  image->vaultPassword = newVaultPassword;
  return 0;
}

platform::Win32Error FakeVaultBackend::FormatVolume(DriveLetter drive, const std::string& fileSystem,
                                                    const std::string& label, bool quick,
                                                    const platform::FormatProgress& progress) {
  calls.push_back("Format " + drive.Root() + " " + fileSystem + " label=" + label + (quick ? " quick" : " full"));
  uint32_t status;
  if (Fail("Format", &status)) return status;
  const char16_t letter = drive.letter();
  if (!mountedImages.count(letter)) return platform::ERROR_INVALID_DRIVE;
  // A progress callback that returns false at any step ends the format with ERROR_CANCELLED, and
  // the letter is neither marked formatted nor given a label. A null callback runs through every
  // step.
  for (const uint32_t percent : {0u, 1u, 2u, 3u, 50u, 99u, 100u}) {
    if (progress && !progress(percent)) return platform::ERROR_CANCELLED;
  }
  formatted.insert(letter);
  labels[letter] = label;
  return 0;
}

platform::Win32Error FakeVaultBackend::GetVolumeLabel(DriveLetter drive, std::string* label) {
  calls.push_back("GetLabel " + drive.Root());
  uint32_t status;
  if (Fail("GetLabel", &status)) return status;
  const char16_t letter = drive.letter();
  // `formatted` and `labels` are never cleared on Unmount, so a letter's label is still readable
  // after it is unmounted and mounted again.
  if (!formatted.count(letter)) return platform::ERROR_UNRECOGNIZED_VOLUME;
  *label = labels[letter];
  return 0;
}

platform::Win32Error FakeVaultBackend::SetVolumeLabel(DriveLetter drive, const std::string& label) {
  calls.push_back("SetLabel " + drive.Root() + " " + label);
  uint32_t status;
  if (Fail("SetLabel", &status)) return status;
  const char16_t letter = drive.letter();
  if (!formatted.count(letter)) return platform::ERROR_UNRECOGNIZED_VOLUME;
  // Only a formatted letter takes a new label, so a mounted but unformatted drive is refused here
  // just as in GetVolumeLabel.
  labels[letter] = label;
  return 0;
}

}  // namespace quillet::test
