// The driver's communication device as the request channel sees it. The service uses the
// driver's socket; tests and benchmarks use an in-process device (in_process_device.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace quillet {

class CommunicationDevice {
 public:
  virtual ~CommunicationDevice() = default;

  // IOCTL_CHANNEL_GET_REQUEST: waits for the next packet (a request's header, then its body).
  // Returns 0 or a Win32 error code; `*bytesReturned` is the packet's size, which may differ
  // from buffer.size() (then only what fits was copied).
  virtual uint32_t Fetch(std::span<uint8_t> buffer, size_t* bytesReturned) = 0;
  // IOCTL_CHANNEL_COMPLETE: one reply header with its data. Called from many threads at once.
  virtual uint32_t Complete(std::span<const uint8_t> reply) = 0;
  // IOCTL_CHANNEL_SHUTDOWN: later fetches fail; completions are still taken.
  virtual uint32_t Shutdown() = 0;
  // IOCTL_CHANNEL_ABORT: the service quits after a malformed request.
  virtual uint32_t Abort() = 0;
};

// The driver's socket under the machine root; nothing when it cannot be opened.
std::unique_ptr<CommunicationDevice> OpenDriverDevice();

}  // namespace quillet
