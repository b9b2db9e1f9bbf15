#include "platform/control_device.h"

#include <algorithm>
#include <string>

#include "common/byte_order.h"
#include "common/driver_protocol.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/sync.h"
#include "platform/unix_stream_socket.h"

namespace quillet::platform {

uint32_t Win32FromNtStatus(uint32_t status) {
  switch (status) {
    case 0x00000000: return ERROR_SUCCESS;
    case 0xC000000D: return ERROR_INVALID_PARAMETER;
    case 0xC0000022: return ERROR_ACCESS_DENIED;
    case 0xC0000033: return ERROR_INVALID_NAME;
    case 0xC0000035: return ERROR_ALREADY_EXISTS;
    case 0xC0000039: return ERROR_BAD_PATHNAME;
    case 0xC000007F: return ERROR_DISK_FULL;
    case 0xC000009A: return ERROR_NO_SYSTEM_RESOURCES;
    case 0xC00000E5: return ERROR_INTERNAL_ERROR;
    case 0xC0000185: return ERROR_IO_DEVICE;
    default:
      return status;  // the custom 0xE00000xx range, and anything unknown, arrive unchanged
  }
}

bool ControlDeviceReachable() {
  UnixStreamSocket device;
  return device.Connect(MachinePath(kControlDevicePath)) == ERROR_SUCCESS;
}

uint32_t ControlExchange(uint32_t code, std::span<const uint8_t> input, uint32_t capacity, uint32_t* status,
                         std::vector<uint8_t>* output) {
  output->clear();
  // A missing socket, or one nobody listens on, is a driver that is not there: 2.
  UnixStreamSocket device;
  if (const uint32_t error = device.Connect(MachinePath(kControlDevicePath)); error != 0) return error;
  // The call is synchronous however long the service works on it (a password change
  // re-enciphers the whole image), as DeviceIoControl is.
  uint8_t head[12];
  StoreLe32(head, code);
  StoreLe32(head + 4, uint32_t(input.size()));
  StoreLe32(head + 8, capacity);
  if (device.SendAll(head, kInfinite) != 0 || device.SendAll(input, kInfinite) != 0) return ERROR_IO_DEVICE;
  uint8_t answer[8];
  if (device.ReceiveAll(answer, kInfinite) != 0) return ERROR_IO_DEVICE;
  const uint32_t length = LoadLe32(answer + 4);
  if (length > capacity) return ERROR_IO_DEVICE;  // the driver broke the protocol
  output->resize(length);
  if (device.ReceiveAll(*output, kInfinite) != 0) return ERROR_IO_DEVICE;
  *status = LoadLe32(answer);
  return ERROR_SUCCESS;
}

uint32_t DeviceControl(uint32_t code, std::span<const uint8_t> input, std::span<uint8_t> output,
                       uint32_t* bytesReturned) {
  *bytesReturned = 0;
  uint32_t status = 0;
  std::vector<uint8_t> data;
  if (const uint32_t error = ControlExchange(code, input, uint32_t(output.size()), &status, &data)) return error;
  std::copy(data.begin(), data.end(), output.begin());
  *bytesReturned = uint32_t(data.size());
  return Win32FromNtStatus(status);
}

}  // namespace quillet::platform
