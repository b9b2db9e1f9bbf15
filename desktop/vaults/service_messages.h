// The service's messages to the desktop program, and the window handles they are posted to.
//
// A window handle of this program is its process id in the high 22 bits and a counter in the low
// 10, so handles of different processes never meet and one process has 1024 of them. Each handle
// the service may post to is backed by a window endpoint (platform/window_message.h) for as long
// as its `ServiceWindow` lives.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>

#include "desktop/app/drive_letter.h"
#include "platform/window_message.h"

namespace quillet {

inline constexpr uint32_t kWindowCounterBits = 10;
inline constexpr uint32_t kWindowCounterMask = (1u << kWindowCounterBits) - 1;

// Hands out the handles of one process: never 0, never one still in use.
class WindowHandleAllocator {
 public:
  explicit WindowHandleAllocator(uint32_t processId);
  // Nothing when all 1024 are in use.
  std::optional<uint32_t> Allocate();
  void Release(uint32_t handle);

 private:
  std::mutex mutex_;
  uint32_t base_;
  uint32_t next_ = 1;
  std::set<uint32_t> inUse_;
};

// The allocator of this process.
WindowHandleAllocator& ProcessWindowHandles();

// What one of the service's messages says.
struct ServiceEvent {
  enum class Kind { VaultUnmounted, RekeyProgress };
  Kind kind = Kind::VaultUnmounted;
  std::optional<DriveLetter> letter;  // VaultUnmounted: the drive letter
  uint32_t percent = 0;  // RekeyProgress: 0..100
  friend bool operator==(const ServiceEvent&, const ServiceEvent&) = default;
};

// WM_VAULT_UNMOUNTED with a letter A..Z (either case) and WM_VAULT_REKEY_PROGRESS with a percentage
// up to 100; nothing for any other message or a value out of range.
std::optional<ServiceEvent> DecodeServiceMessage(const platform::WindowMessage& message);

// A window of this process that the service posts to: a handle from ProcessWindowHandles() and its
// endpoint, both given back at destruction.
class ServiceWindow {
 public:
  ServiceWindow();
  ~ServiceWindow();
  ServiceWindow(const ServiceWindow&) = delete;
  ServiceWindow& operator=(const ServiceWindow&) = delete;

  // The handle to send with requests; 0 when no endpoint could be had (the service then posts
  // nothing, and the requests work as before).
  uint32_t handle() const { return open_ ? handle_ : 0; }
  // The endpoint's descriptor, readable while a message waits, for an event loop to watch (then
  // Wait(0) reads without blocking); -1 when no endpoint could be had.
  int descriptor() const { return open_ ? endpoint_.fd() : -1; }
  // Waits up to `timeoutMs` for the next message the service sent that decodes; nothing on time-out.
  std::optional<ServiceEvent> Wait(int timeoutMs);

 private:
  platform::WindowMessageEndpoint endpoint_;
  uint32_t handle_ = 0;
  bool allocated_ = false;
  bool open_ = false;
};

}  // namespace quillet
