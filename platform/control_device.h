// The desktop program's side of the driver's control device: one synchronous control call per
// connection on the Unix socket run/CxControlDevice under the machine root.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quillet::platform {

// Sends the control code and input, and receives up to output.size() bytes into `output`.
// Returns 0 or a Win32 error code: the error of reaching the device (2 when the driver is not
// there), or the reply's NT status turned into its Win32 code as Windows does (custom
// 0xE00000xx statuses unchanged).
uint32_t DeviceControl(uint32_t code, std::span<const uint8_t> input, std::span<uint8_t> output,
                       uint32_t* bytesReturned);

// The same call with the driver's answer as it came: its NT status and its output (at most
// `capacity` bytes). 0 or the Win32 error of reaching the device (2 when the driver is not
// there), or ERROR_IO_DEVICE for a reply that breaks the protocol.
uint32_t ControlExchange(uint32_t code, std::span<const uint8_t> input, uint32_t capacity, uint32_t* status,
                         std::vector<uint8_t>* output);

// Whether a driver listens on the control device now.
bool ControlDeviceReachable();

// The Win32 code Windows gives a caller for an NT status.
uint32_t Win32FromNtStatus(uint32_t status);

}  // namespace quillet::platform
