// Unix-domain stream sockets: a listening endpoint at a path and the connections to it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/error.h"

namespace quillet::platform {

class UnixStreamSocket {
 public:
  UnixStreamSocket() = default;
  ~UnixStreamSocket();
  UnixStreamSocket(UnixStreamSocket&& other) noexcept;
  UnixStreamSocket& operator=(UnixStreamSocket&& other) noexcept;
  UnixStreamSocket(const UnixStreamSocket&) = delete;
  UnixStreamSocket& operator=(const UnixStreamSocket&) = delete;

  // Binds and listens at `path` with the given file mode, replacing a stale socket file there
  // (the caller makes sure no live endpoint owns it). 206 for a path too long for a socket.
  uint32_t Listen(const std::string& path, uint32_t mode);
  // Waits up to `timeoutMs` for a connection; ERROR_TIMEOUT (1460) when none came.
  uint32_t Accept(uint32_t timeoutMs, UnixStreamSocket* connection) const;

  // 2 when nothing listens at the path (a missing or stale socket), 5 when the caller may not.
  uint32_t Connect(const std::string& path);

  // Whole transfers, each bounded by the time-out; a peer that closes early gives 38 (end of
  // file) on receive and 232 (pipe closing) on send.
  uint32_t SendAll(std::span<const uint8_t> data, uint32_t timeoutMs) const;
  uint32_t ReceiveAll(std::span<uint8_t> data, uint32_t timeoutMs) const;

  bool IsOpen() const { return fd_ >= 0; }
  // For waiting on several sources at once inside the platform layer.
  int NativeHandle() const { return fd_; }
  void Close();

 private:
  int fd_ = -1;
};

}  // namespace quillet::platform
