// The records that cross the communication device: the request and reply headers, and the body
// of each request as the service receives it. Each layout is given once as offsets, checked
// below, and read with the little-endian helpers; bytes a layout does not list are not read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common/byte_order.h"
#include "common/driver_protocol.h"
#include "common/method_info.h"

namespace quillet {

// 12 bytes, the first fetch of every request.
struct RequestHeader {
  static constexpr size_t kRequestId = 0;
  static constexpr size_t kRequestCode = 4;
  static constexpr size_t kBodyLength = 8;
  static constexpr size_t kSize = 12;

  uint32_t RequestId = 0;
  uint32_t RequestCode = 0;
  uint32_t BodyLength = 0;

  static RequestHeader Load(const uint8_t* p) {
    return {LoadLe32(p + kRequestId), LoadLe32(p + kRequestCode), LoadLe32(p + kBodyLength)};
  }
  void Store(uint8_t* p) const {
    StoreLe32(p + kRequestId, RequestId);
    StoreLe32(p + kRequestCode, RequestCode);
    StoreLe32(p + kBodyLength, BodyLength);
  }
};
static_assert(RequestHeader::kRequestCode == RequestHeader::kRequestId + 4);
static_assert(RequestHeader::kBodyLength == RequestHeader::kRequestCode + 4);
static_assert(RequestHeader::kSize == RequestHeader::kBodyLength + 4 && RequestHeader::kSize == kRequestHeaderSize);

// 12 bytes, followed in the same packet by DataLength bytes of data.
struct ReplyHeader {
  static constexpr size_t kRequestId = 0;
  static constexpr size_t kStatus = 4;
  static constexpr size_t kDataLength = 8;
  static constexpr size_t kSize = 12;

  uint32_t RequestId = 0;
  uint32_t Status = 0;
  uint32_t DataLength = 0;

  static ReplyHeader Load(const uint8_t* p) {
    return {LoadLe32(p + kRequestId), LoadLe32(p + kStatus), LoadLe32(p + kDataLength)};
  }
  void Store(uint8_t* p) const {
    StoreLe32(p + kRequestId, RequestId);
    StoreLe32(p + kStatus, Status);
    StoreLe32(p + kDataLength, DataLength);
  }
};
static_assert(ReplyHeader::kStatus == ReplyHeader::kRequestId + 4);
static_assert(ReplyHeader::kDataLength == ReplyHeader::kStatus + 4);
static_assert(ReplyHeader::kSize == ReplyHeader::kDataLength + 4 && ReplyHeader::kSize == kReplyHeaderSize);

inline constexpr size_t kPasswordField = 64;    // 8-bit, NUL-terminated, at most 63 characters
inline constexpr size_t kVaultIdField = 16;

using VaultIdBytes = std::array<uint8_t, kVaultIdField>;

// Field readers. A string ends at its NUL or at the end of its field, whichever comes first;
// a password keeps at most 63 characters, as a 64-byte field with its NUL holds.
std::u16string LoadUtf16Field(const uint8_t* p, size_t fieldBytes);
std::string LoadPasswordField(const uint8_t* p);
VaultIdBytes LoadVaultId(const uint8_t* p);
// Writers for the same fields (tests and tools build requests with them).
void StoreUtf16Field(uint8_t* p, size_t fieldBytes, std::u16string_view text);
void StorePasswordField(uint8_t* p, std::string_view password);

// Request 1, from VaultCtlCreate; the driver inserts the caller's process id at 544.
struct CreateVaultBody {
  static constexpr size_t kLetter = 0;
  static constexpr size_t kImagePath = 2;
  static constexpr size_t kImagePathBytes = 526;
  static constexpr size_t kVolumeSize = 528;
  static constexpr size_t kMethodIndex = 536;
  static constexpr size_t kKeyLength = 540;
  static constexpr size_t kProcessId = 544;
  static constexpr size_t kMasterPassword = 548;
  static constexpr size_t kVaultPassword = 612;
  static constexpr size_t kWindow = 676;
  static constexpr size_t kSize = 680;

  char16_t letter = 0;
  std::u16string imagePath;
  uint64_t volumeSize = 0;
  uint32_t methodIndex = 0;
  uint32_t keyLength = 0;
  uint32_t processId = 0;
  std::string masterPassword;
  std::string vaultPassword;  // empty asks for a random one
  uint32_t window = 0;

  static CreateVaultBody Load(std::span<const uint8_t> body);  // body.size() >= kSize
  void Store(uint8_t* p) const;
};
static_assert(CreateVaultBody::kImagePath + CreateVaultBody::kImagePathBytes == CreateVaultBody::kVolumeSize);
static_assert(CreateVaultBody::kMethodIndex == CreateVaultBody::kVolumeSize + 8);
static_assert(CreateVaultBody::kKeyLength == CreateVaultBody::kMethodIndex + 4);
static_assert(CreateVaultBody::kProcessId == CreateVaultBody::kKeyLength + 4);
static_assert(CreateVaultBody::kProcessId == kCreateCallerPidOffset);
static_assert(CreateVaultBody::kMasterPassword == CreateVaultBody::kProcessId + 4);
static_assert(CreateVaultBody::kVaultPassword == CreateVaultBody::kMasterPassword + kPasswordField);
static_assert(CreateVaultBody::kWindow == CreateVaultBody::kVaultPassword + kPasswordField);
static_assert(CreateVaultBody::kSize == CreateVaultBody::kWindow + 4);

// Request 2, from VaultCtlAttach; the caller's process id is inserted at 652.
struct AttachVaultBody {
  static constexpr size_t kLetter = 0;
  static constexpr size_t kImagePath = 2;
  static constexpr size_t kImagePathBytes = 522;
  static constexpr size_t kMasterPassword = 524;
  static constexpr size_t kVaultPassword = 588;
  static constexpr size_t kProcessId = 652;
  static constexpr size_t kWindow = 656;
  static constexpr size_t kSize = 660;

  char16_t letter = 0;
  std::u16string imagePath;
  std::string masterPassword;
  std::string vaultPassword;
  uint32_t processId = 0;
  uint32_t window = 0;

  static AttachVaultBody Load(std::span<const uint8_t> body);
  void Store(uint8_t* p) const;
};
static_assert(AttachVaultBody::kImagePath + AttachVaultBody::kImagePathBytes == AttachVaultBody::kMasterPassword);
static_assert(AttachVaultBody::kVaultPassword == AttachVaultBody::kMasterPassword + kPasswordField);
static_assert(AttachVaultBody::kProcessId == AttachVaultBody::kVaultPassword + kPasswordField);
static_assert(AttachVaultBody::kProcessId == kAttachCallerPidOffset);
static_assert(AttachVaultBody::kWindow == AttachVaultBody::kProcessId + 4);
static_assert(AttachVaultBody::kSize == AttachVaultBody::kWindow + 4);

// Request 3, from VaultCtlMount; the caller's process id is inserted at 604.
struct MountVaultBody {
  static constexpr size_t kLetter = 0;
  static constexpr size_t kImagePath = 2;
  static constexpr size_t kImagePathBytes = 522;
  static constexpr size_t kPassword = 524;
  static constexpr size_t kVaultId = 588;
  static constexpr size_t kProcessId = 604;
  static constexpr size_t kWindow = 608;
  static constexpr size_t kSize = 612;

  char16_t letter = 0;
  std::u16string imagePath;
  std::string password;  // the master password, or the vault's own
  VaultIdBytes vaultId{};
  uint32_t processId = 0;
  uint32_t window = 0;

  static MountVaultBody Load(std::span<const uint8_t> body);
  void Store(uint8_t* p) const;
};
static_assert(MountVaultBody::kImagePath + MountVaultBody::kImagePathBytes == MountVaultBody::kPassword);
static_assert(MountVaultBody::kVaultId == MountVaultBody::kPassword + kPasswordField);
static_assert(MountVaultBody::kProcessId == MountVaultBody::kVaultId + kVaultIdField);
static_assert(MountVaultBody::kProcessId == kMountCallerPidOffset);
static_assert(MountVaultBody::kWindow == MountVaultBody::kProcessId + 4);
static_assert(MountVaultBody::kSize == MountVaultBody::kWindow + 4);

// Request 4, from VaultCtlUnmount.
struct UnmountVaultBody {
  static constexpr size_t kLetter = 0;
  static constexpr size_t kSize = 2;
};
static_assert(UnmountVaultBody::kSize == UnmountVaultBody::kLetter + 2);

// Request 5, from VaultCtlForget.
struct ForgetVaultBody {
  static constexpr size_t kMasterPassword = 0;
  static constexpr size_t kVaultId = 64;
  static constexpr size_t kSize = 80;
};
static_assert(ForgetVaultBody::kVaultId == ForgetVaultBody::kMasterPassword + kPasswordField);
static_assert(ForgetVaultBody::kSize == ForgetVaultBody::kVaultId + kVaultIdField);

// Request 6, from VaultCtlGetMethods: four bytes the service does not read.
inline constexpr size_t kListMethodsBodySize = 4;

// One row of request 6's reply: a MethodInfo in its 148-byte little-endian form.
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

// Requests 7 and 8, the disk's reads and writes; request 8's data follows the 24 bytes.
struct VolumeIoBody {
  static constexpr size_t kLetter = 0;
  static constexpr size_t kOffset = 8;
  static constexpr size_t kLength = 16;
  static constexpr size_t kData = 24;
  static constexpr size_t kSize = 24;

  char16_t letter = 0;
  uint64_t offset = 0;
  uint32_t length = 0;

  static VolumeIoBody Load(std::span<const uint8_t> body);
  void Store(uint8_t* p) const;
};
static_assert(VolumeIoBody::kOffset >= VolumeIoBody::kLetter + 2);
static_assert(VolumeIoBody::kLength == VolumeIoBody::kOffset + 8);
static_assert(VolumeIoBody::kData == VolumeIoBody::kLength + 8 && VolumeIoBody::kSize == VolumeIoBody::kData);

// Requests 9 and 11: one master password. Request 10: the old, then the new.
inline constexpr size_t kMasterPasswordBodySize = kPasswordField;
struct ChangeMasterBody {
  static constexpr size_t kOldPassword = 0;
  static constexpr size_t kNewPassword = 64;
  static constexpr size_t kSize = 128;
};
static_assert(ChangeMasterBody::kNewPassword == ChangeMasterBody::kOldPassword + kPasswordField);
static_assert(ChangeMasterBody::kSize == ChangeMasterBody::kNewPassword + kPasswordField);

// Request 12, from VaultCtlChangeVaultPassword.
struct ChangeVaultPasswordBody {
  static constexpr size_t kMasterPassword = 0;
  static constexpr size_t kNewPassword = 64;
  static constexpr size_t kImagePath = 128;
  static constexpr size_t kImagePathBytes = 524;
  static constexpr size_t kVaultId = 652;
  static constexpr size_t kWindow = 668;
  static constexpr size_t kSize = 672;

  std::string masterPassword;
  std::string newPassword;  // empty asks for a random one
  std::u16string imagePath;
  VaultIdBytes vaultId{};
  uint32_t window = 0;

  static ChangeVaultPasswordBody Load(std::span<const uint8_t> body);
  void Store(uint8_t* p) const;
};
static_assert(ChangeVaultPasswordBody::kNewPassword == ChangeVaultPasswordBody::kMasterPassword + kPasswordField);
static_assert(ChangeVaultPasswordBody::kImagePath == ChangeVaultPasswordBody::kNewPassword + kPasswordField);
static_assert(ChangeVaultPasswordBody::kVaultId == ChangeVaultPasswordBody::kImagePath + ChangeVaultPasswordBody::kImagePathBytes);
static_assert(ChangeVaultPasswordBody::kWindow == ChangeVaultPasswordBody::kVaultId + kVaultIdField);
static_assert(ChangeVaultPasswordBody::kSize == ChangeVaultPasswordBody::kWindow + 4);

}  // namespace quillet
