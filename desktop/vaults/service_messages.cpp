/*
 * Gives each ServiceWindow a handle that is unique within the process, taken from one shared
 * allocator behind a mutex. It then opens a window endpoint under that handle and turns the raw
 * messages arriving there into ServiceEvents, skipping any message that does not decode.
 */
#include "desktop/vaults/service_messages.h"

#include "common/driver_protocol.h"
#include "platform/process.h"

namespace quillet {

// The process id, shifted past the 10 counter bits, fills the high bits; for example, process 5
// gets base 5120, so its handles run from 5120 to 6143.
WindowHandleAllocator::WindowHandleAllocator(uint32_t processId) : base_(processId << kWindowCounterBits) {}

std::optional<uint32_t> WindowHandleAllocator::Allocate() {
  std::lock_guard lock(mutex_);
  // At most 1024 tries visit every counter value once, so a full set gives nothing instead of
  // looping forever; a handle equal to 0 is passed over.
  for (uint32_t tries = 0; tries <= kWindowCounterMask; ++tries) {
    const uint32_t handle = base_ | next_;
    // The counter wraps from 1023 back to 0, so a released handle is handed out again only after
    // the rest of the cycle.
    next_ = (next_ + 1) & kWindowCounterMask;
    if (handle != 0 && inUse_.insert(handle).second) return handle;
  }
  return std::nullopt;
}

void WindowHandleAllocator::Release(uint32_t handle) {
  std::lock_guard lock(mutex_);
  inUse_.erase(handle);
}

WindowHandleAllocator& ProcessWindowHandles() {
  static WindowHandleAllocator allocator{uint32_t(platform::CurrentProcessId())};
  return allocator;
}

std::optional<ServiceEvent> DecodeServiceMessage(const platform::WindowMessage& message) {
  if (message.message == WM_VAULT_UNMOUNTED) {
    // wParam carries the letter as one UTF-16 unit; a larger value cannot be one and is refused
    // before the narrowing cast.
    if (message.wParam > 0xFFFF) return std::nullopt;
    const std::optional<DriveLetter> letter = DriveLetter::FromChar(char16_t(message.wParam));
    if (!letter) return std::nullopt;
    return ServiceEvent{ServiceEvent::Kind::VaultUnmounted, letter, 0};
  }
  if (message.message == WM_VAULT_REKEY_PROGRESS) {
    if (message.wParam > 100) return std::nullopt;
    return ServiceEvent{ServiceEvent::Kind::RekeyProgress, std::nullopt, message.wParam};
  }
  return std::nullopt;
}

ServiceWindow::ServiceWindow() {
  const auto handle = ProcessWindowHandles().Allocate();
  if (!handle) return;
  handle_ = *handle;
  allocated_ = true;
  // A failed open keeps open_ false, so handle() reports 0 and Wait returns nothing, but the
  // allocated handle is still given back by the destructor.
  open_ = endpoint_.Open(handle_) == 0;
}

ServiceWindow::~ServiceWindow() {
  endpoint_.Close();
  if (allocated_) ProcessWindowHandles().Release(handle_);
}

std::optional<ServiceEvent> ServiceWindow::Wait(int timeoutMs) {
  if (!open_) return std::nullopt;
  platform::WindowMessage message;
  // Receive is false on time-out; a message that does not decode is skipped and the wait starts
  // again with the full timeout, so the whole call can last longer than timeoutMs.
  while (endpoint_.Receive(&message, timeoutMs)) {
    if (auto event = DecodeServiceMessage(message)) return event;
  }
  return std::nullopt;
}

}  // namespace quillet
