#include "driver/idle_locker.h"

namespace quillet {

IdleLocker::IdleLocker(VaultDrives& drives, std::function<uint64_t()> idleSeconds,
                       std::chrono::milliseconds period)
    : drives_(drives), idleSeconds_(std::move(idleSeconds)), period_(period),
      thread_([this] { Run(); }) {}

IdleLocker::~IdleLocker() { Stop(); }

void IdleLocker::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void IdleLocker::Run() {
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, period_, [this] { return stopping_; })) {
    const uint64_t seconds = idleSeconds_();
    if (seconds == 0) continue;
    // Large values mean "practically never"; keep the duration arithmetic from overflowing.
    const auto idle = std::chrono::seconds(std::min<uint64_t>(seconds, uint64_t(1) << 40));
    lock.unlock();
    for (const char16_t letter : drives_.Letters()) drives_.UnmountIfIdle(letter, idle);
    lock.lock();
  }
}

}  // namespace quillet
