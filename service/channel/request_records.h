// The records that cross the communication device: the request and reply headers, and the body
// of each request as the service receives it. The bodies take their layouts from the control
// inputs in common/control_records.h; the headers are checked below. Every field is read with the
// little-endian helpers; bytes a layout does not list are not read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common/byte_order.h"
#include "common/control_records.h"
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

// Request 1, from VaultCtlCreate: the create input with the caller's process id inserted.
struct CreateVaultBody {
  using In = CreateVaultInput;
  using Relayed = RelayedBody<In>;
  static constexpr size_t kLetter = Relayed::At(In::kLetter);
  static constexpr size_t kImagePath = Relayed::At(In::kImagePath);
  static constexpr size_t kImagePathBytes = In::kImagePathBytes;
  static constexpr size_t kVolumeSize = Relayed::At(In::kVolumeSize);
  static constexpr size_t kMethodIndex = Relayed::At(In::kMethodIndex);
  static constexpr size_t kKeyLength = Relayed::At(In::kKeyLength);
  static constexpr size_t kProcessId = Relayed::kProcessId;
  static constexpr size_t kMasterPassword = Relayed::At(In::kMasterPassword);
  static constexpr size_t kVaultPassword = Relayed::At(In::kVaultPassword);
  static constexpr size_t kWindow = Relayed::At(In::kWindow);
  static constexpr size_t kSize = Relayed::At(In::kWindow) + 4;  // the input's unread tail is not required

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

// Request 2, from VaultCtlAttach: the attach input with the caller's process id inserted.
struct AttachVaultBody {
  using In = AttachVaultInput;
  using Relayed = RelayedBody<In>;
  static constexpr size_t kLetter = Relayed::At(In::kLetter);
  static constexpr size_t kImagePath = Relayed::At(In::kImagePath);
  static constexpr size_t kImagePathBytes = In::kImagePathBytes;
  static constexpr size_t kMasterPassword = Relayed::At(In::kMasterPassword);
  static constexpr size_t kVaultPassword = Relayed::At(In::kVaultPassword);
  static constexpr size_t kProcessId = Relayed::kProcessId;
  static constexpr size_t kWindow = Relayed::At(In::kWindow);
  static constexpr size_t kSize = Relayed::kSize;

  char16_t letter = 0;
  std::u16string imagePath;
  std::string masterPassword;
  std::string vaultPassword;
  uint32_t processId = 0;
  uint32_t window = 0;

  static AttachVaultBody Load(std::span<const uint8_t> body);
  void Store(uint8_t* p) const;
};

// Request 3, from VaultCtlMount: the mount input with the caller's process id inserted.
struct MountVaultBody {
  using In = MountVaultInput;
  using Relayed = RelayedBody<In>;
  static constexpr size_t kLetter = Relayed::At(In::kLetter);
  static constexpr size_t kImagePath = Relayed::At(In::kImagePath);
  static constexpr size_t kImagePathBytes = In::kImagePathBytes;
  static constexpr size_t kPassword = Relayed::At(In::kPassword);
  static constexpr size_t kVaultId = Relayed::At(In::kVaultId);
  static constexpr size_t kProcessId = Relayed::kProcessId;
  static constexpr size_t kWindow = Relayed::At(In::kWindow);
  static constexpr size_t kSize = Relayed::kSize;

  char16_t letter = 0;
  std::u16string imagePath;
  std::string password;  // the master password, or the vault's own
  VaultIdBytes vaultId{};
  uint32_t processId = 0;
  uint32_t window = 0;

  static MountVaultBody Load(std::span<const uint8_t> body);
  void Store(uint8_t* p) const;
};

// Requests 4 and 5, from VaultCtlUnmount and VaultCtlForget: the input as it is.
using UnmountVaultBody = UnmountVaultInput;
using ForgetVaultBody = ForgetVaultInput;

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
inline constexpr size_t kMasterPasswordBodySize = MasterPasswordInput::kSize;
using ChangeMasterBody = ChangeMasterInput;

// Request 12, from VaultCtlChangeVaultPassword: the input as it is.
struct ChangeVaultPasswordBody {
  using In = ChangeVaultPasswordInput;
  static constexpr size_t kMasterPassword = In::kMasterPassword;
  static constexpr size_t kNewPassword = In::kNewPassword;
  static constexpr size_t kImagePath = In::kImagePath;
  static constexpr size_t kImagePathBytes = In::kImagePathBytes;
  static constexpr size_t kVaultId = In::kVaultId;
  static constexpr size_t kWindow = In::kWindow;
  static constexpr size_t kSize = In::kSize;

  std::string masterPassword;
  std::string newPassword;  // empty asks for a random one
  std::u16string imagePath;
  VaultIdBytes vaultId{};
  uint32_t window = 0;

  static ChangeVaultPasswordBody Load(std::span<const uint8_t> body);
  void Store(uint8_t* p) const;
};

}  // namespace quillet
