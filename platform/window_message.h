// Window messages between processes. A window that another process posts to owns a message
// endpoint, the Unix datagram socket run/hwnd/<handle as 8 lower-case hex digits> under the
// machine root. A message is one 16-byte datagram: u32 message, u32 wParam, u64 lParam, all
// little-endian.
#pragma once

#include <cstdint>
#include <string>

namespace quillet::platform {

struct WindowMessage {
  uint32_t message = 0;
  uint32_t wParam = 0;
  uint64_t lParam = 0;
};

inline constexpr size_t kWindowMessageSize = 16;

std::string WindowEndpointPath(uint32_t handle);

// Posts without waiting: true if the datagram was queued. A missing endpoint, a full queue and
// the null handle are ignored (false).
bool PostWindowMessage(uint32_t handle, const WindowMessage& message);
// The same, only to an endpoint that belongs to `owner` (a uid): a service posting for a
// requester never tells one user's news to an endpoint another user made under that handle.
bool PostWindowMessage(uint32_t handle, const WindowMessage& message, uint32_t owner);

// Makes the endpoints' folder, open to every user for their own endpoints (mode 1777: only an
// endpoint's owner removes it). Win32 error code.
uint32_t PrepareWindowEndpoints();

// The receiving side, owned by the window: binds the endpoint (replacing a stale one) and
// removes it on Close.
class WindowMessageEndpoint {
 public:
  WindowMessageEndpoint() = default;
  ~WindowMessageEndpoint();
  WindowMessageEndpoint(const WindowMessageEndpoint&) = delete;
  WindowMessageEndpoint& operator=(const WindowMessageEndpoint&) = delete;

  // 0 or a Win32 error code.
  uint32_t Open(uint32_t handle);
  void Close();
  // A descriptor that becomes readable when a message waits, for event loops.
  int fd() const { return fd_; }
  // Waits up to `timeoutMs` (-1: for ever) for one message; false on time-out or error.
  // Datagrams of another size are dropped.
  bool Receive(WindowMessage* message, int timeoutMs);

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace quillet::platform
