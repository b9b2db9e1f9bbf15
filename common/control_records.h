// The records of the control requests, defined once for the desktop client that builds them, the
// driver that relays them and the service that reads them: each control input, the relayed body
// it becomes (create, attach and mount get the caller's process id inserted; the rest pass as
// they are), and a method row of the list-methods reply. Fields are read and written with the
// little-endian helpers below; bytes a layout does not list are zero when built and not read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/method_info.h"

namespace quillet {

inline constexpr size_t kPasswordField = 64;  // 8-bit, NUL-terminated, at most 63 characters
inline constexpr size_t kVaultIdField = 16;
inline constexpr size_t kCallerPidField = 4;

using VaultIdBytes = std::array<uint8_t, kVaultIdField>;

// Field readers. A string ends at its NUL or at the end of its field, whichever comes first; a
// password keeps at most 63 characters, as a 64-byte field with its NUL holds.
std::u16string LoadUtf16Field(const uint8_t* p, size_t fieldBytes);
std::string LoadPasswordField(const uint8_t* p);
VaultIdBytes LoadVaultId(const uint8_t* p);
// Writers for the same fields: the whole field is written, the text cut to fit with its NUL.
// Callers that must not lose characters check with the Fits functions first.
void StoreUtf16Field(uint8_t* p, size_t fieldBytes, std::u16string_view text);
void StorePasswordField(uint8_t* p, std::string_view password);
void StoreVaultId(uint8_t* p, const VaultIdBytes& id);
constexpr bool Utf16FieldFits(size_t fieldBytes, std::u16string_view text) {
  return (text.size() + 1) * 2 <= fieldBytes && text.find(u'\0') == std::u16string_view::npos;
}
constexpr bool PasswordFieldFits(std::string_view password) {
  return password.size() < kPasswordField && password.find('\0') == std::string_view::npos;
}

// Where a field of a control input lies in the relayed body: fields from the inserted process id
// on move four bytes further.
constexpr size_t RelayedOffset(size_t inputOffset, size_t callerPid) {
  return inputOffset < callerPid ? inputOffset : inputOffset + kCallerPidField;
}

// IOCTL_VAULT_CREATE, 680 bytes. The volume size is in bytes.
struct CreateVaultInput {
  static constexpr size_t kLetter = 0;
  static constexpr size_t kImagePath = 2;
  static constexpr size_t kImagePathBytes = 526;
  static constexpr size_t kVolumeSize = 528;
  static constexpr size_t kMethodIndex = 536;
  static constexpr size_t kKeyLength = 540;
  static constexpr size_t kMasterPassword = 544;
  static constexpr size_t kVaultPassword = 608;
  static constexpr size_t kWindow = 672;
  static constexpr size_t kSize = 680;  // 4 bytes after the window, unread
  static constexpr size_t kCallerPid = 544;
};
static_assert(CreateVaultInput::kImagePath == CreateVaultInput::kLetter + 2);
static_assert(CreateVaultInput::kVolumeSize == CreateVaultInput::kImagePath + CreateVaultInput::kImagePathBytes);
static_assert(CreateVaultInput::kMethodIndex == CreateVaultInput::kVolumeSize + 8);
static_assert(CreateVaultInput::kKeyLength == CreateVaultInput::kMethodIndex + 4);
static_assert(CreateVaultInput::kMasterPassword == CreateVaultInput::kKeyLength + 4);
static_assert(CreateVaultInput::kVaultPassword == CreateVaultInput::kMasterPassword + kPasswordField);
static_assert(CreateVaultInput::kWindow == CreateVaultInput::kVaultPassword + kPasswordField);
static_assert(CreateVaultInput::kSize == CreateVaultInput::kWindow + 4 + 4);
static_assert(CreateVaultInput::kCallerPid == CreateVaultInput::kMasterPassword);

// IOCTL_VAULT_ATTACH, 656 bytes.
struct AttachVaultInput {
  static constexpr size_t kLetter = 0;
  static constexpr size_t kImagePath = 2;
  static constexpr size_t kImagePathBytes = 522;
  static constexpr size_t kMasterPassword = 524;
  static constexpr size_t kVaultPassword = 588;
  static constexpr size_t kWindow = 652;
  static constexpr size_t kSize = 656;
  static constexpr size_t kCallerPid = 652;
};
static_assert(AttachVaultInput::kImagePath == AttachVaultInput::kLetter + 2);
static_assert(AttachVaultInput::kMasterPassword == AttachVaultInput::kImagePath + AttachVaultInput::kImagePathBytes);
static_assert(AttachVaultInput::kVaultPassword == AttachVaultInput::kMasterPassword + kPasswordField);
static_assert(AttachVaultInput::kWindow == AttachVaultInput::kVaultPassword + kPasswordField);
static_assert(AttachVaultInput::kSize == AttachVaultInput::kWindow + 4);
static_assert(AttachVaultInput::kCallerPid == AttachVaultInput::kWindow);

// IOCTL_VAULT_MOUNT, 608 bytes. The password is the master password or the vault's own.
struct MountVaultInput {
  static constexpr size_t kLetter = 0;
  static constexpr size_t kImagePath = 2;
  static constexpr size_t kImagePathBytes = 522;
  static constexpr size_t kPassword = 524;
  static constexpr size_t kVaultId = 588;
  static constexpr size_t kWindow = 604;
  static constexpr size_t kSize = 608;
  static constexpr size_t kCallerPid = 604;
};
static_assert(MountVaultInput::kImagePath == MountVaultInput::kLetter + 2);
static_assert(MountVaultInput::kPassword == MountVaultInput::kImagePath + MountVaultInput::kImagePathBytes);
static_assert(MountVaultInput::kVaultId == MountVaultInput::kPassword + kPasswordField);
static_assert(MountVaultInput::kWindow == MountVaultInput::kVaultId + kVaultIdField);
static_assert(MountVaultInput::kSize == MountVaultInput::kWindow + 4);
static_assert(MountVaultInput::kCallerPid == MountVaultInput::kWindow);

// IOCTL_VAULT_UNMOUNT, 2 bytes.
struct UnmountVaultInput {
  static constexpr size_t kLetter = 0;
  static constexpr size_t kSize = 2;
};
static_assert(UnmountVaultInput::kSize == UnmountVaultInput::kLetter + 2);

// IOCTL_VAULT_FORGET, 80 bytes.
struct ForgetVaultInput {
  static constexpr size_t kMasterPassword = 0;
  static constexpr size_t kVaultId = 64;
  static constexpr size_t kSize = 80;
};
static_assert(ForgetVaultInput::kVaultId == ForgetVaultInput::kMasterPassword + kPasswordField);
static_assert(ForgetVaultInput::kSize == ForgetVaultInput::kVaultId + kVaultIdField);

// IOCTL_VAULT_SET_IDLE_TIME, 8 bytes, kept by the driver: seconds, 0 for never.
struct IdleTimeInput {
  static constexpr size_t kSeconds = 0;
  static constexpr size_t kSize = 8;
};
static_assert(IdleTimeInput::kSize == IdleTimeInput::kSeconds + 8);

// IOCTL_VAULT_CREATE_PASSWORD_DB and IOCTL_VAULT_VERIFY_MASTER_PASSWORD, 64 bytes.
struct MasterPasswordInput {
  static constexpr size_t kPassword = 0;
  static constexpr size_t kSize = 64;
};
static_assert(MasterPasswordInput::kSize == MasterPasswordInput::kPassword + kPasswordField);

// IOCTL_VAULT_CHANGE_MASTER_PASSWORD, 128 bytes.
struct ChangeMasterInput {
  static constexpr size_t kOldPassword = 0;
  static constexpr size_t kNewPassword = 64;
  static constexpr size_t kSize = 128;
};
static_assert(ChangeMasterInput::kNewPassword == ChangeMasterInput::kOldPassword + kPasswordField);
static_assert(ChangeMasterInput::kSize == ChangeMasterInput::kNewPassword + kPasswordField);

// IOCTL_VAULT_CHANGE_VAULT_PASSWORD, 672 bytes. An empty new password asks for a random one.
struct ChangeVaultPasswordInput {
  static constexpr size_t kMasterPassword = 0;
  static constexpr size_t kNewPassword = 64;
  static constexpr size_t kImagePath = 128;
  static constexpr size_t kImagePathBytes = 524;
  static constexpr size_t kVaultId = 652;
  static constexpr size_t kWindow = 668;
  static constexpr size_t kSize = 672;
};
static_assert(ChangeVaultPasswordInput::kNewPassword == ChangeVaultPasswordInput::kMasterPassword + kPasswordField);
static_assert(ChangeVaultPasswordInput::kImagePath == ChangeVaultPasswordInput::kNewPassword + kPasswordField);
static_assert(ChangeVaultPasswordInput::kVaultId ==
              ChangeVaultPasswordInput::kImagePath + ChangeVaultPasswordInput::kImagePathBytes);
static_assert(ChangeVaultPasswordInput::kWindow == ChangeVaultPasswordInput::kVaultId + kVaultIdField);
static_assert(ChangeVaultPasswordInput::kSize == ChangeVaultPasswordInput::kWindow + 4);

// The relayed bodies of create, attach and mount: the input with the caller's process id at
// kProcessId and every later field four bytes on.
template <class Input>
struct RelayedBody {
  static constexpr size_t At(size_t inputOffset) { return RelayedOffset(inputOffset, Input::kCallerPid); }
  static constexpr size_t kProcessId = Input::kCallerPid;
  static constexpr size_t kSize = Input::kSize + kCallerPidField;
};
static_assert(RelayedBody<CreateVaultInput>::kProcessId == 544 && RelayedBody<CreateVaultInput>::kSize == 684);
static_assert(RelayedBody<AttachVaultInput>::kProcessId == 652 && RelayedBody<AttachVaultInput>::kSize == 660);
static_assert(RelayedBody<MountVaultInput>::kProcessId == 604 && RelayedBody<MountVaultInput>::kSize == 612);

// Request 6's body: four bytes the service does not read.
inline constexpr size_t kListMethodsBodySize = 4;

// Replies that carry data to the caller.
struct AttachVaultReply {
  static constexpr size_t kVaultId = 0;
  static constexpr size_t kVolumeSize = 16;
  static constexpr size_t kSize = 24;
};
static_assert(AttachVaultReply::kVolumeSize == AttachVaultReply::kVaultId + kVaultIdField);
static_assert(AttachVaultReply::kSize == AttachVaultReply::kVolumeSize + 8);

// One row of the list-methods reply: a MethodInfo in its 148-byte little-endian form.
struct MethodInfoRecord {
  static constexpr size_t kName = 0;
  static constexpr size_t kNameUnits = 64;
  static constexpr size_t kDefaultKeyLength = 128;
  static constexpr size_t kMinKeyLength = 132;
  static constexpr size_t kMaxKeyLength = 136;
  static constexpr size_t kKeyLengthStep = 140;
  static constexpr size_t kIvLength = 144;
  static constexpr size_t kSize = 148;
};
static_assert(MethodInfoRecord::kName + 2 * MethodInfoRecord::kNameUnits == MethodInfoRecord::kDefaultKeyLength);
static_assert(MethodInfoRecord::kMinKeyLength == MethodInfoRecord::kDefaultKeyLength + 4);
static_assert(MethodInfoRecord::kMaxKeyLength == MethodInfoRecord::kMinKeyLength + 4);
static_assert(MethodInfoRecord::kKeyLengthStep == MethodInfoRecord::kMaxKeyLength + 4);
static_assert(MethodInfoRecord::kIvLength == MethodInfoRecord::kKeyLengthStep + 4);
static_assert(MethodInfoRecord::kSize == MethodInfoRecord::kIvLength + 4 && MethodInfoRecord::kSize == sizeof(MethodInfo));
void StoreMethodInfo(uint8_t* p, const MethodInfo& info);
MethodInfo LoadMethodInfo(const uint8_t* p);

}  // namespace quillet
