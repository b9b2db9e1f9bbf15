// Addresses of Unix-domain sockets named by a path. A path longer than sun_path allows is
// reached through the descriptor of its folder (/proc/self/fd/N/name), so sockets under a deep
// machine root still work.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <cstdint>
#include <string>

namespace quillet::platform {

class UnixAddress {
 public:
  UnixAddress() = default;
  ~UnixAddress();
  UnixAddress(const UnixAddress&) = delete;
  UnixAddress& operator=(const UnixAddress&) = delete;

  // 0 or a Win32 error code (the folder of a long path could not be opened).
  uint32_t Set(const std::string& path);
  const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&address_); }
  socklen_t length() const { return length_; }

 private:
  sockaddr_un address_{};
  socklen_t length_ = 0;
  int folderFd_ = -1;  // kept open while the address is in use
};

}  // namespace quillet::platform
