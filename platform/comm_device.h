// The service's end of the driver's communication device, the SOCK_SEQPACKET socket
// run/CxCommunicationDevice under the machine root. Driver -> service: each request is two
// packets, its 12-byte header and then its body. Service -> driver: one packet per call, a u32
// kind (complete, shutdown, abort) followed by the call's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace quillet::platform {

class CommDeviceClient {
 public:
  CommDeviceClient() = default;
  ~CommDeviceClient();
  CommDeviceClient(const CommDeviceClient&) = delete;
  CommDeviceClient& operator=(const CommDeviceClient&) = delete;

  // Connects to the socket at `path` (default: the machine root's). 0 or a Win32 error code:
  // 2 when no driver is there, and an error as well when the driver turns the connection away
  // because another service is attached (it either does not listen then or hangs up at once).
  uint32_t Open(const std::string& path = {});
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Waits for the next packet and copies what fits into `buffer`. `*packetSize` is the packet's
  // whole size, also when it was larger than the buffer (the rest is dropped): that is what the
  // fetch "returned". Fails (ERROR_HANDLE_EOF) once the driver has closed its sending side.
  uint32_t Receive(std::span<uint8_t> buffer, size_t* packetSize) const;

  // Sends one packet: `kind` (little-endian) followed by `payload`. Safe to call from several
  // threads at once and while another thread waits in Receive.
  uint32_t Send(uint32_t kind, std::span<const uint8_t> payload = {}) const;

 private:
  int fd_ = -1;
};

std::string CommDevicePath();

}  // namespace quillet::platform
