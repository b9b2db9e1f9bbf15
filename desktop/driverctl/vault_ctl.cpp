/*
 * Builds the fixed-size little-endian input records for the vault driver's control codes and sends
 * them through platform::DeviceControl, handing back Win32 error codes. Each VaultCtl*Input
 * function fills one record kind, and returns an empty ControlInput when a password has no 8-bit
 * form, a text field does not fit, an identifier does not parse or a size is too large. The
 * senders turn an empty ControlInput into ERROR_INVALID_PARAMETER without reaching the device. A
 * process-wide letter map marks the letters of successful creates and mounts, and a successful
 * unmount clears them; VaultCtlIsMounted and VaultCtlAnyMounted read only this map. Error text
 * prefers the caller's lookup for the driver's own codes.
 */
#include "desktop/driverctl/vault_ctl.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <span>

#include "common/byte_order.h"
#include "common/control_records.h"
#include "common/driver_protocol.h"
#include "common/text.h"
#include "platform/control_device.h"
#include "platform/error.h"
#include "platform/random.h"

namespace quillet {
namespace {

// kMiB is 2^20; dividing the largest uint64_t by it gives about 2^44 MiB, so any sizeMiB up to
// that bound multiplies without wrapping.
constexpr uint64_t kMiB = 1048576;
// The largest volume whose size in bytes still fits the record's 64-bit field.
constexpr uint64_t kMaxVolumeMiB = std::numeric_limits<uint64_t>::max() / kMiB;

// Puts an 8-bit password with its NUL into a 64-byte field; false if it has no 8-bit form or
// does not fit.
bool PutPassword(uint8_t* field, const std::u16string& password) {
  // The conversion is checked before the length, and either failure rejects the whole record.
  const std::optional<std::string> bytes = PasswordTo8Bit(password);
  if (!bytes || !PasswordFieldFits(*bytes)) return false;
  StorePasswordField(field, *bytes);
  return true;
}

// A NUL-terminated UTF-16 path in a field of `capacity` bytes; false if it does not fit.
bool PutPath(uint8_t* field, size_t capacity, const std::u16string& path) {
  // Checks the UTF-16 units plus their terminator against the field's byte capacity before
  // anything is written.
  if (!Utf16FieldFits(capacity, path)) return false;
  StoreUtf16Field(field, capacity, path);
  return true;
}

bool PutVaultId(uint8_t* field, const std::u16string& vaultId) {
  // The identifier is parsed from its UTF-8 text form; text that does not parse rejects the
  // record.
  const auto guid = platform::GuidFromString(Utf16ToUtf8(vaultId));
  if (!guid) return false;
  VaultIdBytes id;
  std::copy(guid->bytes.begin(), guid->bytes.end(), id.begin());
  StoreVaultId(field, id);
  return true;
}

// The reverse of PutVaultId: the identifier's bytes are copied back into a Guid and formatted as
// text.
std::u16string VaultIdText(const uint8_t* bytes) {
  const VaultIdBytes id = LoadVaultId(bytes);
  platform::Guid guid;
  std::copy(id.begin(), id.end(), guid.bytes.begin());
  return Utf8ToUtf16(platform::GuidToString(guid));
}

platform::Win32Error Call(uint32_t code, std::span<const uint8_t> input, std::span<uint8_t> output = {},
                          uint32_t* returned = nullptr) {
  uint32_t bytes = 0;
  const platform::Win32Error result = platform::DeviceControl(code, input, output, &bytes);
  // The byte count is written only when the caller asked for it; output defaults to an empty span.
  if (returned) *returned = bytes;
  return result;
}

// Create and attach: the identifier is handed back whenever the device was reached, all zeros
// when the request failed.
platform::Win32Error CallForVaultId(uint32_t code, std::span<const uint8_t> input, std::u16string* vaultId) {
  uint8_t id[kVaultIdField] = {};
  uint32_t returned = 0;
  const platform::Win32Error result = Call(code, input, id, &returned);
  // A short reply counts as a failure for the identifier as well; result is still returned
  // unchanged.
  if (result != 0 || returned < sizeof id) std::memset(id, 0, sizeof id);
  // On ERROR_FILE_NOT_FOUND the caller's string keeps its previous value.
  if (vaultId && result != platform::ERROR_FILE_NOT_FOUND) *vaultId = VaultIdText(id);
  return result;
}

}  // namespace

// A function-local static, so it is built on first use and shared by every caller in the process.
std::map<char16_t, uint8_t>& MountedLetters() {
  static std::map<char16_t, uint8_t> letters;
  return letters;
}

ControlInput VaultCtlCreateInput(char16_t letter, const std::u16string& imagePath,
                                const std::u16string& vaultPassword, const std::u16string& masterPassword,
                                uint32_t keyLength, uint64_t sizeMiB, uint32_t methodIndex, uint32_t window) {
  using R = CreateVaultInput;
  // The vector starts zeroed, so any byte the record does not set goes out as zero.
  std::vector<uint8_t> in(R::kSize);
  StoreLe16(&in[R::kLetter], letter);
  if (!PutPath(&in[R::kImagePath], R::kImagePathBytes, imagePath) ||
      !PutPassword(&in[R::kMasterPassword], masterPassword) ||
      !PutPassword(&in[R::kVaultPassword], vaultPassword) || sizeMiB > kMaxVolumeMiB) {
    return std::nullopt;
  }
  StoreLe64(&in[R::kVolumeSize], sizeMiB * kMiB);
  StoreLe32(&in[R::kMethodIndex], methodIndex);
  StoreLe32(&in[R::kKeyLength], keyLength);
  StoreLe32(&in[R::kWindow], window);
  return in;
}

ControlInput VaultCtlAttachInput(char16_t letter, const std::u16string& imagePath,
                                const std::u16string& vaultPassword, const std::u16string& masterPassword,
                                uint32_t window) {
  using R = AttachVaultInput;
  // Same layout steps as create, without size, method or key length.
  std::vector<uint8_t> in(R::kSize);
  StoreLe16(&in[R::kLetter], letter);
  if (!PutPath(&in[R::kImagePath], R::kImagePathBytes, imagePath) ||
      !PutPassword(&in[R::kMasterPassword], masterPassword) ||
      !PutPassword(&in[R::kVaultPassword], vaultPassword)) {
    return std::nullopt;
  }
  StoreLe32(&in[R::kWindow], window);
  return in;
}

ControlInput VaultCtlMountInput(char16_t letter, const std::u16string& imagePath,
                               const std::u16string& masterPassword, const std::u16string& vaultId,
                               uint32_t window) {
  using R = MountVaultInput;
  std::vector<uint8_t> in(R::kSize);
  StoreLe16(&in[R::kLetter], letter);
  if (!PutPath(&in[R::kImagePath], R::kImagePathBytes, imagePath) ||
      !PutPassword(&in[R::kPassword], masterPassword) || !PutVaultId(&in[R::kVaultId], vaultId)) {
    return std::nullopt;
  }
  StoreLe32(&in[R::kWindow], window);
  return in;
}

// Nothing here can fail, so callers dereference the result directly.
ControlInput VaultCtlUnmountInput(char16_t letter) {
  std::vector<uint8_t> in(UnmountVaultInput::kSize);
  StoreLe16(&in[UnmountVaultInput::kLetter], letter);
  return in;
}

ControlInput VaultCtlForgetInput(const std::u16string& vaultId, const std::u16string& masterPassword) {
  using R = ForgetVaultInput;
  std::vector<uint8_t> in(R::kSize);
  if (!PutPassword(&in[R::kMasterPassword], masterPassword) || !PutVaultId(&in[R::kVaultId], vaultId)) {
    return std::nullopt;
  }
  return in;
}

// The seconds go out as a full 64-bit value, unchecked.
ControlInput VaultCtlIdleTimeInput(uint64_t seconds) {
  std::vector<uint8_t> in(IdleTimeInput::kSize);
  StoreLe64(&in[IdleTimeInput::kSeconds], seconds);
  return in;
}

// Shared by VaultCtlCreatePasswordDb and VaultCtlVerifyMasterPassword, which differ only in their
// control code.
ControlInput VaultCtlMasterPasswordInput(const std::u16string& masterPassword) {
  std::vector<uint8_t> in(MasterPasswordInput::kSize);
  if (!PutPassword(&in[MasterPasswordInput::kPassword], masterPassword)) return std::nullopt;
  return in;
}

ControlInput VaultCtlChangeMasterInput(const std::u16string& oldPassword, const std::u16string& newPassword) {
  using R = ChangeMasterInput;
  std::vector<uint8_t> in(R::kSize);
  if (!PutPassword(&in[R::kOldPassword], oldPassword) || !PutPassword(&in[R::kNewPassword], newPassword)) {
    return std::nullopt;
  }
  return in;
}

ControlInput VaultCtlChangeVaultPasswordInput(const std::u16string& masterPassword,
                                             const std::u16string& newVaultPassword,
                                             const std::u16string& imagePath,
                                             const std::u16string& vaultId, uint32_t window) {
  using R = ChangeVaultPasswordInput;
  std::vector<uint8_t> in(R::kSize);
  if (!PutPassword(&in[R::kMasterPassword], masterPassword) ||
      !PutPassword(&in[R::kNewPassword], newVaultPassword) ||
      !PutPath(&in[R::kImagePath], R::kImagePathBytes, imagePath) || !PutVaultId(&in[R::kVaultId], vaultId)) {
    return std::nullopt;
  }
  StoreLe32(&in[R::kWindow], window);
  return in;
}

platform::Win32Error VaultCtlCreate(char16_t letter, const std::u16string& imagePath,
                                    const std::u16string& vaultPassword, const std::u16string& masterPassword,
                                    uint32_t keyLength, uint64_t sizeMiB, uint32_t methodIndex,
                                    std::u16string* vaultId, uint32_t window) {
  const ControlInput in = VaultCtlCreateInput(letter, imagePath, vaultPassword, masterPassword, keyLength,
                                              sizeMiB, methodIndex, window);
  if (!in) return platform::ERROR_INVALID_PARAMETER;
  // The identifier is written even on failure (zeros), unless the device answered
  // ERROR_FILE_NOT_FOUND.
  const platform::Win32Error result = CallForVaultId(IOCTL_VAULT_CREATE, *in, vaultId);
  // The letter is marked only when the driver reported success.
  if (result == 0) MountedLetters()[letter] = 1;
  return result;
}

platform::Win32Error VaultCtlAttach(char16_t letter, const std::u16string& imagePath,
                                    const std::u16string& vaultPassword, const std::u16string& masterPassword,
                                    std::u16string* vaultId, uint32_t window) {
  const ControlInput in = VaultCtlAttachInput(letter, imagePath, vaultPassword, masterPassword, window);
  // Unlike create and mount, a successful attach leaves the letter map as it was.
  return in ? CallForVaultId(IOCTL_VAULT_ATTACH, *in, vaultId) : platform::ERROR_INVALID_PARAMETER;
}

platform::Win32Error VaultCtlMount(char16_t letter, const std::u16string& imagePath,
                                   const std::u16string& masterPassword, const std::u16string& vaultId,
                                   uint32_t window) {
  const ControlInput in = VaultCtlMountInput(letter, imagePath, masterPassword, vaultId, window);
  if (!in) return platform::ERROR_INVALID_PARAMETER;
  const platform::Win32Error result = Call(IOCTL_VAULT_MOUNT, *in);
  if (result == 0) MountedLetters()[letter] = 1;
  return result;
}

platform::Win32Error VaultCtlUnmount(char16_t letter) {
  // Removed from the map only on success, so a failed unmount keeps the letter counted as mounted.
  const platform::Win32Error result = Call(IOCTL_VAULT_UNMOUNT, *VaultCtlUnmountInput(letter));
  if (result == 0) MountedLetters().erase(letter);
  return result;
}

platform::Win32Error VaultCtlForget(const std::u16string& vaultId, const std::u16string& masterPassword) {
  const ControlInput in = VaultCtlForgetInput(vaultId, masterPassword);
  return in ? Call(IOCTL_VAULT_FORGET, *in) : platform::ERROR_INVALID_PARAMETER;
}

platform::Win32Error VaultCtlGetMethods(std::vector<MethodInfo>* methods) {
  // The reply buffer holds at most kMaxListedMethods records.
  std::vector<uint8_t> out(kMaxListedMethods * MethodInfoRecord::kSize);
  uint32_t returned = 0;
  const platform::Win32Error result = Call(IOCTL_VAULT_LIST_METHODS, {}, out, &returned);
  if (result != 0) return result;
  // The reply length is clamped to the buffer, and integer division drops any partial trailing
  // record; 2.5 records' worth of bytes gives 2 rows.
  const size_t rows = std::min<size_t>(returned, out.size()) / MethodInfoRecord::kSize;
  for (size_t row = 0; row < rows; ++row) {
    MethodInfo info = LoadMethodInfo(&out[row * MethodInfoRecord::kSize]);
    // Forces the last name unit to zero so that every name is terminated, whatever the driver
    // sent.
    info.Name[MethodInfoRecord::kNameUnits - 1] = 0;
    // Appends to whatever the vector already holds; it is not cleared first.
    methods->push_back(info);
  }
  return 0;
}

platform::Win32Error VaultCtlSetIdleTime(uint64_t seconds) {
  return Call(IOCTL_VAULT_SET_IDLE_TIME, *VaultCtlIdleTimeInput(seconds));
}

platform::Win32Error VaultCtlCreatePasswordDb(const std::u16string& masterPassword) {
  const ControlInput in = VaultCtlMasterPasswordInput(masterPassword);
  return in ? Call(IOCTL_VAULT_CREATE_PASSWORD_DB, *in) : platform::ERROR_INVALID_PARAMETER;
}

platform::Win32Error VaultCtlChangeMasterPassword(const std::u16string& oldPassword,
                                                  const std::u16string& newPassword) {
  const ControlInput in = VaultCtlChangeMasterInput(oldPassword, newPassword);
  return in ? Call(IOCTL_VAULT_CHANGE_MASTER_PASSWORD, *in) : platform::ERROR_INVALID_PARAMETER;
}

platform::Win32Error VaultCtlVerifyMasterPassword(const std::u16string& masterPassword) {
  const ControlInput in = VaultCtlMasterPasswordInput(masterPassword);
  return in ? Call(IOCTL_VAULT_VERIFY_MASTER_PASSWORD, *in) : platform::ERROR_INVALID_PARAMETER;
}

platform::Win32Error VaultCtlChangeVaultPassword(const std::u16string& masterPassword,
                                                 const std::u16string& newVaultPassword,
                                                 const std::u16string& imagePath, const std::u16string& vaultId,
                                                 uint32_t window) {
  const ControlInput in =
      VaultCtlChangeVaultPasswordInput(masterPassword, newVaultPassword, imagePath, vaultId, window);
  return in ? Call(IOCTL_VAULT_CHANGE_VAULT_PASSWORD, *in) : platform::ERROR_INVALID_PARAMETER;
}

uint8_t VaultCtlIsMounted(char16_t letter) {
  const auto found = MountedLetters().find(letter);
  // Returns the stored value (1 after create or mount), or 0 for an unknown letter.
  return found == MountedLetters().end() ? 0 : found->second;
}

bool VaultCtlAnyMounted(const std::vector<char16_t>& catalogueLetters) {
  for (char16_t letter : catalogueLetters) {
    // Answers from the map alone; the driver is not asked.
    if (MountedLetters().count(letter)) return true;
  }
  return false;
}

bool VaultCtlUnmountAll(const std::vector<char16_t>& catalogueLetters) {
  bool all = true;
  // The unmount comes first in the expression so that `&&` never skips it: every letter is tried
  // even after a failure, and the result is true only if all of them succeeded.
  for (char16_t letter : catalogueLetters) all = VaultCtlUnmount(letter) == 0 && all;
  return all;
}

std::string VaultCtlErrorText(platform::Win32Error code, const StringLookup& lookup) {
  static const struct {
    uint32_t code;
    uint32_t stringId;
    const char* english;
  } kTexts[] = {
      {0xE0000001, 250, "Service is not running"},
      {0xE0000002, 251, "Disk letter already mapped"},
      {0xE0000003, 252, "Password is empty"},
      {0xE0000004, 253, "Invalid disk image"},
      {0xE0000005, 254, "Invalid password or disk image"},
      {0xE0000006, 255, "Invalid password DB"},
      {0xE0000007, 256, "Invalid password"},
      {0xE0000008, 261, "Invalid disk size"},
  };
  for (const auto& t : kTexts) {
    if (t.code != code) continue;
    // The caller's string is used when a lookup is given and it returns text; otherwise the
    // English text below is used.
    std::string text = lookup ? lookup(t.stringId) : std::string();
    return text.empty() ? t.english : text;
  }
  // Codes outside the table get the platform's generic Win32 text.
  return platform::Win32ErrorText(code);
}

void VaultCtlShowError(platform::Win32Error code, const std::function<void(const std::string&)>& show,
                       const StringLookup& lookup) {
  // The text is resolved before `show` is called, so `show` only displays it.
  show(VaultCtlErrorText(code, lookup));
}

}  // namespace quillet
