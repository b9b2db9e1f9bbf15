// The desktop program's side of the driver's control device: one synchronous control call per
// connection on the Unix socket run/CxControlDevice under the machine root.
#pragma once

#include <cstdint>
#include <span>

namespace quillet::platform {

// Sends the control code and input, and receives up to output.size() bytes into `output`.
// Returns 0 or a Win32 error code: the error of reaching the device (2 when the driver is not
// there), or the reply's NT status turned into its Win32 code as Windows does (custom
// 0xE00000xx statuses unchanged).
uint32_t DeviceControl(uint32_t code, std::span<const uint8_t> input, std::span<uint8_t> output,
                       uint32_t* bytesReturned);

// Whether a driver listens on the control device now.
bool ControlDeviceReachable();

// The Win32 code Windows gives a caller for an NT status.
uint32_t Win32FromNtStatus(uint32_t status);

}  // namespace quillet::platform
