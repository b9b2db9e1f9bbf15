/*
 * Turns the table of relayed controls into the pieces ControlHandler uses: FindRelayedControl
 * picks the entry for a call's code, BuildRequestBody makes the service's body from the caller's
 * input, and ExposesDisk, VolumeSizeOf and DriveLetterOf say whether a disk must appear, how large
 * it is and at which letter. ShapeOutput then cuts the reply data to what the caller's output
 * buffer receives. Every function here only reads the fixed table and its arguments.
 */
#include "driver/control_requests.h"

#include <algorithm>
#include <iterator>

#include "common/byte_order.h"
#include "common/control_records.h"
#include "common/method_info.h"

namespace quillet {
namespace {

// Ten entries, one per relayed code; an entry without callerPidOffset sends the input unchanged.
constexpr RelayedControl kRelayed[] = {
    {IOCTL_VAULT_CREATE, CreateVaultInput::kSize, RequestCreateVault, CreateVaultInput::kCallerPid,
     ControlOutput::VaultId},
    {IOCTL_VAULT_ATTACH, AttachVaultInput::kSize, RequestAttachVault, AttachVaultInput::kCallerPid,
     ControlOutput::VaultId},
    {IOCTL_VAULT_MOUNT, MountVaultInput::kSize, RequestMountVault, MountVaultInput::kCallerPid,
     ControlOutput::None},
    {IOCTL_VAULT_UNMOUNT, UnmountVaultInput::kSize, RequestUnmountVault, std::nullopt, ControlOutput::None},
    {IOCTL_VAULT_FORGET, ForgetVaultInput::kSize, RequestForgetVault, std::nullopt, ControlOutput::None},
    {IOCTL_VAULT_LIST_METHODS, 0, RequestListMethods, std::nullopt, ControlOutput::Methods},
    {IOCTL_VAULT_CREATE_PASSWORD_DB, MasterPasswordInput::kSize, RequestCreatePasswordDb, std::nullopt,
     ControlOutput::None},
    {IOCTL_VAULT_CHANGE_MASTER_PASSWORD, ChangeMasterInput::kSize, RequestChangeMasterPassword,
     std::nullopt, ControlOutput::None},
    {IOCTL_VAULT_VERIFY_MASTER_PASSWORD, MasterPasswordInput::kSize, RequestVerifyMasterPassword,
     std::nullopt, ControlOutput::None},
    {IOCTL_VAULT_CHANGE_VAULT_PASSWORD, ChangeVaultPasswordInput::kSize, RequestChangeVaultPassword,
     std::nullopt, ControlOutput::None},
};

}  // namespace

// A linear scan of the table that returns the first entry with that code; codes missing from it
// fall to the switch in Handle.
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
  // The pid's bytes go in at the offset and push the rest of the input along, so the body is
  // kCallerPidField bytes longer than the input; Handle has already refused input shorter than
  // inputSize.
  if (control.callerPidOffset) {
    uint8_t pid[kCallerPidField];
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
      // The smallest of the reply, the id field and the caller's room: a 4-byte buffer gets only
      // the first 4 bytes of the id.
      length = std::min({replyData.size(), kVaultIdField, size_t(outputCapacity)});
      break;
    case ControlOutput::Methods: {
      length = std::min({replyData.size(), size_t(kMaxListedMethods) * MethodInfoRecord::kSize,
                         size_t(outputCapacity)});
      // A list cut short by the caller's buffer still holds whole rows.
      if (length < replyData.size()) length -= length % MethodInfoRecord::kSize;
      break;
    }
  }
  return std::vector<uint8_t>(replyData.begin(), replyData.begin() + length);
}

// Relay uses this to decide whether to read a drive letter and add a disk after a successful
// reply.
bool ExposesDisk(const RelayedControl& control) {
  return control.request == RequestCreateVault || control.request == RequestAttachVault ||
         control.request == RequestMountVault;
}

std::optional<uint64_t> VolumeSizeOf(const RelayedControl& control, std::span<const uint8_t> input,
                                     std::span<const uint8_t> replyData) {
  switch (control.request) {
    case RequestCreateVault:
      // Each size is a little-endian u64, so 8 bytes must be present from its offset.
      if (input.size() < CreateVaultInput::kVolumeSize + 8) return std::nullopt;
      return LoadLe64(input.data() + CreateVaultInput::kVolumeSize);
    case RequestAttachVault:
      if (replyData.size() < AttachVaultReply::kVolumeSize + 8) return std::nullopt;
      return LoadLe64(replyData.data() + AttachVaultReply::kVolumeSize);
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
  // Lower case is folded, so 'c' becomes 'C'; anything outside the letters, such as '1', gives 0.
  if (letter >= u'a' && letter <= u'z') letter = char16_t(letter - u'a' + u'A');
  return letter >= u'A' && letter <= u'Z' ? letter : 0;
}

}  // namespace quillet
