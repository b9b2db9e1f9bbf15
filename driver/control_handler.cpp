#include "driver/control_handler.h"

#include <mutex>

#include "common/byte_order.h"
#include "common/control_records.h"
#include "driver/control_requests.h"
#include "platform/error.h"

namespace quillet {

ControlResult ControlHandler::Handle(const ControlCall& call) {
  if (const RelayedControl* control = FindRelayedControl(call.code)) {
    // A body below its size would make the service give up on the whole channel; refuse it here.
    if (call.input.size() < control->inputSize) return {STATUS_INVALID_PARAMETER, {}};
    return Relay(*control, call);
  }
  switch (call.code) {
    case IOCTL_VAULT_SET_IDLE_TIME: {
      if (call.input.size() < IdleTimeInput::kSize) return {STATUS_INVALID_PARAMETER, {}};
      std::lock_guard lock(idleLock_);
      if (const uint64_t seconds = LoadLe64(call.input.data() + IdleTimeInput::kSeconds); seconds != 0) {
        idleSeconds_[call.caller.user.uid] = seconds;
      } else {
        idleSeconds_.erase(call.caller.user.uid);
      }
      return {STATUS_SUCCESS, {}};
    }
    case IOCTL_VAULT_REPROBE:
    case IOCTL_VAULT_RELEASE_DRIVE:
      return {DriveControl(call), {}};
    default:
      return {STATUS_INVALID_PARAMETER, {}};
  }
}

ControlResult ControlHandler::Relay(const RelayedControl& control, const ControlCall& call) {
  const std::vector<uint8_t> body = BuildRequestBody(control, call.input, uint32_t(call.caller.pid));
  const bool disk = ExposesDisk(control) || control.request == RequestUnmountVault;
  const char16_t letter = disk ? DriveLetterOf(call.input) : 0;
  // A bad letter goes to the service all the same: it gives the answer for it.
  std::unique_lock<std::mutex> operation;
  if (letter != 0) operation = std::unique_lock(drives_.OperationLock(letter));

  if (control.request == RequestUnmountVault && letter != 0) {
    // A letter the driver shows nothing at goes to the service all the same, for its answer.
    if (const Status may = MayOperate(call, letter); may == STATUS_ACCESS_DENIED) return {may, {}};
    return {drives_.Unmount(letter, body, call.caller.user), {}};
  }

  std::vector<uint8_t> data;
  Status status = relay_.Call(control.request, {body}, &data, call.caller.user);
  if (status != STATUS_SUCCESS) return {status, {}};

  if (ExposesDisk(control) && letter != 0) {
    const std::optional<uint64_t> size = VolumeSizeOf(control, call.input, data);
    const uint32_t error = size ? drives_.Add(letter, *size, {call.caller.user.uid, call.caller.user.gid})
                                : platform::ERROR_BAD_LENGTH;
    if (error != platform::ERROR_SUCCESS) {
      // Without its disk the vault would be unlocked where no one can reach it; lock it again.
      uint8_t unmount[2];
      StoreLe16(unmount, letter);
      relay_.Call(RequestUnmountVault, {unmount});
      return {STATUS_IO_DEVICE_ERROR, {}};
    }
  }
  return {status, ShapeOutput(control, data, call.outputCapacity)};
}

Status ControlHandler::DriveControl(const ControlCall& call) {
  const char16_t letter = DriveLetterOf(call.input);
  if (letter == 0) return STATUS_INVALID_PARAMETER;
  std::lock_guard operation(drives_.OperationLock(letter));
  if (const Status may = MayOperate(call, letter); may != STATUS_SUCCESS) return may;
  const uint32_t error = call.code == IOCTL_VAULT_REPROBE ? drives_.MountDrive(letter)
                                                          : drives_.ReleaseDrive(letter);
  return MapWin32Error(error);
}

}  // namespace quillet

namespace quillet {

Status ControlHandler::MayOperate(const ControlCall& call, char16_t letter) const {
  DiskOwner owner;
  if (!drives_.Owner(letter, &owner)) return STATUS_INVALID_PARAMETER;
  if (!call.caller.user.IsRoot() && call.caller.user.uid != owner.uid) return STATUS_ACCESS_DENIED;
  return STATUS_SUCCESS;
}

uint64_t ControlHandler::IdleSeconds(uint32_t uid) const {
  std::lock_guard lock(idleLock_);
  const auto it = idleSeconds_.find(uid);
  return it == idleSeconds_.end() ? 0 : it->second;
}

}  // namespace quillet
