#include "driver/control_requests.h"

#include <algorithm>
#include <iterator>

#include "common/byte_order.h"
#include "common/method_info.h"

namespace quillet {
namespace {

constexpr RelayedControl kRelayed[] = {
    {IOCTL_VAULT_CREATE, 680, RequestCreateVault, kCreateCallerPidOffset, ControlOutput::VaultId},
    {IOCTL_VAULT_ATTACH, 656, RequestAttachVault, kAttachCallerPidOffset, ControlOutput::VaultId},
    {IOCTL_VAULT_MOUNT, 608, RequestMountVault, kMountCallerPidOffset, ControlOutput::None},
    {IOCTL_VAULT_UNMOUNT, 2, RequestUnmountVault, std::nullopt, ControlOutput::None},
    {IOCTL_VAULT_FORGET, 80, RequestForgetVault, std::nullopt, ControlOutput::None},
    {IOCTL_VAULT_LIST_METHODS, 0, RequestListMethods, std::nullopt, ControlOutput::Methods},
    {IOCTL_VAULT_CREATE_PASSWORD_DB, 64, RequestCreatePasswordDb, std::nullopt, ControlOutput::None},
    {IOCTL_VAULT_CHANGE_MASTER_PASSWORD, 128, RequestChangeMasterPassword, std::nullopt,
     ControlOutput::None},
    {IOCTL_VAULT_VERIFY_MASTER_PASSWORD, 64, RequestVerifyMasterPassword, std::nullopt,
     ControlOutput::None},
    {IOCTL_VAULT_CHANGE_VAULT_PASSWORD, 672, RequestChangeVaultPassword, std::nullopt,
     ControlOutput::None},
};

constexpr size_t kVaultIdSize = 16;
constexpr size_t kListMethodsBodySize = 4;   // not read by the service
constexpr size_t kCreateVolumeSizeOffset = 528;  // in the create input, before the inserted id
constexpr size_t kAttachVolumeSizeOffset = 16;   // in the attach reply, after the VaultId

}  // namespace

const RelayedControl* FindRelayedControl(uint32_t code) {
  for (const RelayedControl& c : kRelayed) {
    if (c.code == code) return &c;
  }
  return nullptr;
}

std::vector<uint8_t> BuildRequestBody(const RelayedControl& control, std::span<const uint8_t> input,
                                      uint32_t callerPid) {
  if (control.request == RequestListMethods) return std::vector<uint8_t>(kListMethodsBodySize, 0);
  std::vector<uint8_t> body(input.begin(), input.end());
  if (control.callerPidOffset) {
    uint8_t pid[4];
    StoreLe32(pid, callerPid);
    body.insert(body.begin() + *control.callerPidOffset, std::begin(pid), std::end(pid));
  }
  return body;
}

std::vector<uint8_t> ShapeOutput(const RelayedControl& control, std::span<const uint8_t> replyData,
                                 uint32_t outputCapacity) {
  size_t length = 0;
  switch (control.output) {
    case ControlOutput::None:
      break;
    case ControlOutput::VaultId:
      length = std::min({replyData.size(), kVaultIdSize, size_t(outputCapacity)});
      break;
    case ControlOutput::Methods: {
      length = std::min({replyData.size(), size_t(kMaxListedMethods) * sizeof(MethodInfo),
                         size_t(outputCapacity)});
      // A list cut short by the caller's buffer still holds whole rows.
      if (length < replyData.size()) length -= length % sizeof(MethodInfo);
      break;
    }
  }
  return std::vector<uint8_t>(replyData.begin(), replyData.begin() + length);
}

bool ExposesDisk(const RelayedControl& control) {
  return control.request == RequestCreateVault || control.request == RequestAttachVault ||
         control.request == RequestMountVault;
}

std::optional<uint64_t> VolumeSizeOf(const RelayedControl& control, std::span<const uint8_t> input,
                                     std::span<const uint8_t> replyData) {
  switch (control.request) {
    case RequestCreateVault:
      if (input.size() < kCreateVolumeSizeOffset + 8) return std::nullopt;
      return LoadLe64(input.data() + kCreateVolumeSizeOffset);
    case RequestAttachVault:
      if (replyData.size() < kAttachVolumeSizeOffset + 8) return std::nullopt;
      return LoadLe64(replyData.data() + kAttachVolumeSizeOffset);
    case RequestMountVault:
      if (replyData.size() < 8) return std::nullopt;
      return LoadLe64(replyData.data());
    default:
      return std::nullopt;
  }
}

char16_t DriveLetterOf(std::span<const uint8_t> input) {
  if (input.size() < 2) return 0;
  char16_t letter = LoadLe16(input.data());
  if (letter >= u'a' && letter <= u'z') letter = char16_t(letter - u'a' + u'A');
  return letter >= u'A' && letter <= u'Z' ? letter : 0;
}

}  // namespace quillet
