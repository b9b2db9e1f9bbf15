#include "desktop/driverctl/vault_ctl.h"

#include <array>
#include <cstring>
#include <optional>
#include <span>

#include "common/byte_order.h"
#include "common/driver_protocol.h"
#include "common/text.h"
#include "platform/control_device.h"
#include "platform/error.h"
#include "platform/random.h"

namespace quillet {
namespace {

constexpr size_t kPasswordField = 64;
constexpr size_t kMethodInfoSize = sizeof(MethodInfo);

// Input records as the driver takes them (offsets in bytes).
namespace create {
constexpr size_t kLetter = 0, kPath = 2, kSize = 528, kMethod = 536, kKeyLength = 540,
                 kMaster = 544, kVault = 608, kWindow = 672, kLength = 680;
}
namespace attach {
constexpr size_t kLetter = 0, kPath = 2, kMaster = 524, kVault = 588, kWindow = 652, kLength = 656;
}
namespace mount {
constexpr size_t kLetter = 0, kPath = 2, kMaster = 524, kVaultId = 588, kWindow = 604, kLength = 608;
}
namespace forget {
constexpr size_t kMaster = 0, kVaultId = 64, kLength = 80;
}
namespace rekey {
constexpr size_t kMaster = 0, kNewPassword = 64, kPath = 128, kVaultId = 652, kWindow = 668,
                 kLength = 672;
}
static_assert(create::kWindow + 4 + 4 == create::kLength);
static_assert(attach::kWindow + 4 == attach::kLength);
static_assert(mount::kWindow + 4 == mount::kLength);
static_assert(rekey::kWindow + 4 == rekey::kLength);

template <size_t N>
using Record = std::array<uint8_t, N>;

// Puts an 8-bit password with its NUL into a 64-byte field; false if it has no 8-bit form or
// does not fit.
bool PutPassword(uint8_t* field, const std::u16string& password) {
  const std::optional<std::string> bytes = PasswordTo8Bit(password);
  if (!bytes || bytes->size() >= kPasswordField || bytes->find('\0') != std::string::npos) return false;
  std::memcpy(field, bytes->c_str(), bytes->size() + 1);
  return true;
}

// A NUL-terminated UTF-16 path in a field of `capacity` bytes; false if it does not fit.
bool PutPath(uint8_t* field, size_t capacity, const std::u16string& path) {
  if ((path.size() + 1) * 2 > capacity) return false;
  for (size_t i = 0; i < path.size(); ++i) StoreLe16(field + 2 * i, path[i]);
  StoreLe16(field + 2 * path.size(), 0);
  return true;
}

bool PutVaultId(uint8_t* field, const std::u16string& vaultId) {
  const auto guid = platform::GuidFromString(Utf16ToUtf8(vaultId));
  if (!guid) return false;
  std::memcpy(field, guid->bytes.data(), guid->bytes.size());
  return true;
}

std::u16string VaultIdText(const uint8_t* bytes) {
  platform::Guid guid;
  std::memcpy(guid.bytes.data(), bytes, guid.bytes.size());
  return Utf8ToUtf16(platform::GuidToString(guid));
}

uint32_t Call(uint32_t code, std::span<const uint8_t> input, std::span<uint8_t> output = {},
              uint32_t* returned = nullptr) {
  uint32_t bytes = 0;
  const uint32_t result = platform::DeviceControl(code, input, output, &bytes);
  if (returned) *returned = bytes;
  return result;
}

// Create and attach: the identifier is handed back whenever the device was reached, all zeros
// when the request failed.
uint32_t CallForVaultId(uint32_t code, std::span<const uint8_t> input, std::u16string* vaultId) {
  uint8_t id[16] = {};
  uint32_t returned = 0;
  const uint32_t result = Call(code, input, id, &returned);
  if (result != 0 || returned < sizeof id) std::memset(id, 0, sizeof id);
  if (vaultId && result != platform::ERROR_FILE_NOT_FOUND) *vaultId = VaultIdText(id);
  return result;
}

}  // namespace

std::map<char16_t, uint8_t>& MountedLetters() {
  static std::map<char16_t, uint8_t> letters;
  return letters;
}

uint32_t VaultCtlCreate(char16_t letter, const std::u16string& imagePath,
                        const std::u16string& vaultPassword, const std::u16string& masterPassword,
                        uint32_t keyLength, uint64_t sizeMiB, uint32_t methodIndex,
                        std::u16string* vaultId, uint32_t window) {
  using namespace create;
  Record<kLength> in{};
  StoreLe16(&in[kLetter], letter);
  if (!PutPath(&in[kPath], kSize - kPath, imagePath) || !PutPassword(&in[kMaster], masterPassword) ||
      !PutPassword(&in[kVault], vaultPassword)) {
    return platform::ERROR_INVALID_PARAMETER;
  }
  StoreLe64(&in[kSize], sizeMiB * 1048576);
  StoreLe32(&in[kMethod], methodIndex);
  StoreLe32(&in[kKeyLength], keyLength);
  StoreLe32(&in[kWindow], window);
  const uint32_t result = CallForVaultId(IOCTL_VAULT_CREATE, in, vaultId);
  if (result == 0) MountedLetters()[letter] = 1;
  return result;
}

uint32_t VaultCtlAttach(char16_t letter, const std::u16string& imagePath,
                        const std::u16string& vaultPassword, const std::u16string& masterPassword,
                        std::u16string* vaultId, uint32_t window) {
  using namespace attach;
  Record<kLength> in{};
  StoreLe16(&in[kLetter], letter);
  if (!PutPath(&in[kPath], kMaster - kPath, imagePath) || !PutPassword(&in[kMaster], masterPassword) ||
      !PutPassword(&in[kVault], vaultPassword)) {
    return platform::ERROR_INVALID_PARAMETER;
  }
  StoreLe32(&in[kWindow], window);
  return CallForVaultId(IOCTL_VAULT_ATTACH, in, vaultId);
}

uint32_t VaultCtlMount(char16_t letter, const std::u16string& imagePath,
                       const std::u16string& masterPassword, const std::u16string& vaultId,
                       uint32_t window) {
  using namespace mount;
  Record<kLength> in{};
  StoreLe16(&in[kLetter], letter);
  if (!PutPath(&in[kPath], kMaster - kPath, imagePath) || !PutPassword(&in[kMaster], masterPassword) ||
      !PutVaultId(&in[kVaultId], vaultId)) {
    return platform::ERROR_INVALID_PARAMETER;
  }
  StoreLe32(&in[kWindow], window);
  const uint32_t result = Call(IOCTL_VAULT_MOUNT, in);
  if (result == 0) MountedLetters()[letter] = 1;
  return result;
}

uint32_t VaultCtlUnmount(char16_t letter) {
  Record<2> in{};
  StoreLe16(in.data(), letter);
  const uint32_t result = Call(IOCTL_VAULT_UNMOUNT, in);
  if (result == 0) MountedLetters().erase(letter);
  return result;
}

uint32_t VaultCtlForget(const std::u16string& vaultId, const std::u16string& masterPassword) {
  using namespace forget;
  Record<kLength> in{};
  if (!PutPassword(&in[kMaster], masterPassword) || !PutVaultId(&in[kVaultId], vaultId)) {
    return platform::ERROR_INVALID_PARAMETER;
  }
  return Call(IOCTL_VAULT_FORGET, in);
}

uint32_t VaultCtlGetMethods(std::vector<MethodInfo>* methods) {
  Record<kMaxListedMethods * kMethodInfoSize> out{};
  uint32_t returned = 0;
  const uint32_t result = Call(IOCTL_VAULT_LIST_METHODS, {}, out, &returned);
  if (result != 0) return result;
  for (size_t offset = 0; offset + kMethodInfoSize <= returned; offset += kMethodInfoSize) {
    MethodInfo info{};
    const uint8_t* row = &out[offset];
    for (size_t i = 0; i < 64; ++i) info.Name[i] = LoadLe16(row + 2 * i);
    info.Name[63] = 0;
    info.DefaultKeyLength = LoadLe32(row + 128);
    info.MinKeyLength = LoadLe32(row + 132);
    info.MaxKeyLength = LoadLe32(row + 136);
    info.KeyLengthStep = LoadLe32(row + 140);
    info.IvLength = LoadLe32(row + 144);
    methods->push_back(info);
  }
  return 0;
}

uint32_t VaultCtlSetIdleTime(uint64_t seconds) {
  Record<8> in{};
  StoreLe64(in.data(), seconds);
  return Call(IOCTL_VAULT_SET_IDLE_TIME, in);
}

uint32_t VaultCtlCreatePasswordDb(const std::u16string& masterPassword) {
  Record<64> in{};
  if (!PutPassword(in.data(), masterPassword)) return platform::ERROR_INVALID_PARAMETER;
  return Call(IOCTL_VAULT_CREATE_PASSWORD_DB, in);
}

uint32_t VaultCtlChangeMasterPassword(const std::u16string& oldPassword,
                                      const std::u16string& newPassword) {
  Record<128> in{};
  if (!PutPassword(&in[0], oldPassword) || !PutPassword(&in[64], newPassword)) {
    return platform::ERROR_INVALID_PARAMETER;
  }
  return Call(IOCTL_VAULT_CHANGE_MASTER_PASSWORD, in);
}

uint32_t VaultCtlVerifyMasterPassword(const std::u16string& masterPassword) {
  Record<64> in{};
  if (!PutPassword(in.data(), masterPassword)) return platform::ERROR_INVALID_PARAMETER;
  return Call(IOCTL_VAULT_VERIFY_MASTER_PASSWORD, in);
}

uint32_t VaultCtlChangeVaultPassword(const std::u16string& masterPassword,
                                     const std::u16string& newVaultPassword,
                                     const std::u16string& imagePath, const std::u16string& vaultId,
                                     uint32_t window) {
  using namespace rekey;
  Record<kLength> in{};
  if (!PutPassword(&in[kMaster], masterPassword) || !PutPassword(&in[kNewPassword], newVaultPassword) ||
      !PutPath(&in[kPath], kVaultId - kPath, imagePath) || !PutVaultId(&in[kVaultId], vaultId)) {
    return platform::ERROR_INVALID_PARAMETER;
  }
  StoreLe32(&in[kWindow], window);
  return Call(IOCTL_VAULT_CHANGE_VAULT_PASSWORD, in);
}

uint32_t VaultCtlReprobe(char16_t letter) {
  Record<2> in{};
  StoreLe16(in.data(), letter);
  return Call(IOCTL_VAULT_REPROBE, in);
}

uint8_t VaultCtlIsMounted(char16_t letter) {
  const auto found = MountedLetters().find(letter);
  return found == MountedLetters().end() ? 0 : found->second;
}

bool VaultCtlAnyMounted(const std::vector<char16_t>& catalogueLetters) {
  for (char16_t letter : catalogueLetters) {
    if (MountedLetters().count(letter)) return true;
  }
  return false;
}

bool VaultCtlUnmountAll(const std::vector<char16_t>& catalogueLetters) {
  bool all = true;
  for (char16_t letter : catalogueLetters) all = VaultCtlUnmount(letter) == 0 && all;
  return all;
}

std::string VaultCtlErrorText(uint32_t code, const StringLookup& lookup) {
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
    std::string text = lookup ? lookup(t.stringId) : std::string();
    return text.empty() ? t.english : text;
  }
  return platform::Win32ErrorText(code);
}

void VaultCtlShowError(uint32_t code, const std::function<void(const std::string&)>& show,
                       const StringLookup& lookup) {
  show(VaultCtlErrorText(code, lookup));
}

}  // namespace quillet
