// Feeds arbitrary control calls, as any local user can send them to the driver's control device,
// through the driver's shaping of request bodies and the service's reading of them, and arbitrary
// service replies through the shaping of what the caller gets back.
//
// Input: byte 0 picks the control code, bytes 1..2 the input length, 3..6 the caller's output
// capacity, 7..10 the caller's process id; then the input, then the service's reply data.
//
// What must hold: an input the driver accepts makes a body no shorter than the service requires;
// the caller's process id lands where the service reads it, and every other field reads as the
// caller wrote it; strings read from a body are NUL-free and fit their fields; the caller never
// gets more than it has room for, nor a part of a method row.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/driver_protocol.h"
#include "common/method_info.h"
#include "driver/control_requests.h"
#include "service/channel/dispatch_table.h"
#include "service/channel/request_records.h"

namespace q = quillet;

namespace {

constexpr uint32_t kCodes[] = {
    q::IOCTL_VAULT_CREATE, q::IOCTL_VAULT_ATTACH, q::IOCTL_VAULT_MOUNT, q::IOCTL_VAULT_UNMOUNT,
    q::IOCTL_VAULT_FORGET, q::IOCTL_VAULT_LIST_METHODS, q::IOCTL_VAULT_SET_IDLE_TIME,
    q::IOCTL_VAULT_CREATE_PASSWORD_DB, q::IOCTL_VAULT_CHANGE_MASTER_PASSWORD,
    q::IOCTL_VAULT_VERIFY_MASTER_PASSWORD, q::IOCTL_VAULT_CHANGE_VAULT_PASSWORD,
    q::IOCTL_VAULT_REPROBE, q::IOCTL_VAULT_RELEASE_DRIVE, q::IOCTL_CHANNEL_GET_REQUEST, 0};

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void CheckPassword(const std::string& password) {
  Check(password.size() <= q::kPasswordField - 1 && password.find('\0') == std::string::npos);
}

void CheckPath(const std::u16string& path, size_t fieldBytes) {
  Check(path.size() <= fieldBytes / 2 && path.find(u'\0') == std::u16string::npos);
}

// The body as the service reads it, against the caller's input: fields before the inserted
// process id are at the same offset, fields after it four bytes further on.
void CheckBody(const q::RelayedControl& control, std::span<const uint8_t> input,
               const std::vector<uint8_t>& body, uint32_t pid) {
  const q::DispatchEntry& entry = q::StandardDispatchTable()[control.request];
  Check(entry.handler != nullptr && body.size() >= entry.minimumBody);
  const uint8_t* in = input.data();
  switch (control.request) {
    case q::RequestCreateVault: {
      using B = q::CreateVaultBody;
      const B b = B::Load(body);
      Check(b.processId == pid);
      Check(b.volumeSize == q::LoadLe64(in + B::kVolumeSize) && *q::VolumeSizeOf(control, input, {}) == b.volumeSize);
      Check(b.keyLength == q::LoadLe32(in + B::kKeyLength));
      Check(b.masterPassword == q::LoadPasswordField(in + B::kMasterPassword - 4));
      Check(b.vaultPassword == q::LoadPasswordField(in + B::kVaultPassword - 4));
      Check(b.window == q::LoadLe32(in + B::kWindow - 4));
      CheckPath(b.imagePath, B::kImagePathBytes);
      CheckPassword(b.masterPassword);
      CheckPassword(b.vaultPassword);
      break;
    }
    case q::RequestAttachVault: {
      using B = q::AttachVaultBody;
      const B b = B::Load(body);
      Check(b.processId == pid && b.window == q::LoadLe32(in + B::kWindow - 4));
      Check(b.vaultPassword == q::LoadPasswordField(in + B::kVaultPassword));
      CheckPath(b.imagePath, B::kImagePathBytes);
      CheckPassword(b.masterPassword);
      CheckPassword(b.vaultPassword);
      break;
    }
    case q::RequestMountVault: {
      using B = q::MountVaultBody;
      const B b = B::Load(body);
      Check(b.processId == pid && b.window == q::LoadLe32(in + B::kWindow - 4));
      Check(b.vaultId == q::LoadVaultId(in + B::kVaultId));
      CheckPath(b.imagePath, B::kImagePathBytes);
      CheckPassword(b.password);
      break;
    }
    case q::RequestChangeVaultPassword: {
      using B = q::ChangeVaultPasswordBody;
      const B b = B::Load(body);
      Check(b.window == q::LoadLe32(in + B::kWindow) && b.vaultId == q::LoadVaultId(in + B::kVaultId));
      CheckPath(b.imagePath, B::kImagePathBytes);
      CheckPassword(b.masterPassword);
      CheckPassword(b.newPassword);
      break;
    }
    case q::RequestListMethods:
      break;
    default:
      // The other bodies are the caller's input as it is.
      Check(body.size() == input.size() && std::equal(body.begin(), body.end(), input.begin()));
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHead = 11;
  if (size < kHead) return 0;
  const uint32_t code = kCodes[data[0] % std::size(kCodes)];
  const size_t inputLength = std::min<size_t>(q::LoadLe16(data + 1), size - kHead);
  const uint32_t capacity = q::LoadLe32(data + 3);
  const uint32_t pid = q::LoadLe32(data + 7);
  const std::span<const uint8_t> input(data + kHead, inputLength);
  const std::span<const uint8_t> reply(data + kHead + inputLength, size - kHead - inputLength);

  const char16_t letter = q::DriveLetterOf(input);
  Check(letter == 0 || (letter >= u'A' && letter <= u'Z'));

  const q::RelayedControl* control = q::FindRelayedControl(code);
  if (control == nullptr) return 0;
  Check(control->code == code);
  if (input.size() >= control->inputSize) {
    CheckBody(*control, input, q::BuildRequestBody(*control, input, pid), pid);
  }

  const std::vector<uint8_t> output = q::ShapeOutput(*control, reply, capacity);
  Check(output.size() <= capacity && output.size() <= reply.size() &&
        std::equal(output.begin(), output.end(), reply.begin()));
  if (control->output == q::ControlOutput::Methods) {
    Check(output.size() <= q::kMaxListedMethods * q::MethodInfoRecord::kSize);
    Check(output.size() == reply.size() || output.size() % q::MethodInfoRecord::kSize == 0);
    for (size_t row = 0; row + q::MethodInfoRecord::kSize <= output.size(); row += q::MethodInfoRecord::kSize) {
      (void)q::LoadMethodInfo(output.data() + row);
    }
  } else if (control->output == q::ControlOutput::VaultId) {
    Check(output.size() <= 16);
  } else {
    Check(output.empty());
  }
  (void)q::VolumeSizeOf(*control, input, reply);
  return 0;
}
