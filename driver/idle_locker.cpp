/*
 * Runs a thread that, every period until Stop, asks VaultDrives to unmount each shown letter whose
 * owner's idle time has passed.
 */
#include "driver/idle_locker.h"

namespace quillet {

IdleLocker::IdleLocker(VaultDrives& drives, std::function<uint64_t(uint32_t uid)> idleSeconds,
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
    // The scan runs without the mutex, so Stop can set stopping_ at once; the loop sees it at its
    // next wait.
    lock.unlock();
    for (const char16_t letter : drives_.Letters()) drives_.UnmountIfIdle(letter, idleSeconds_);
    lock.lock();
  }
}

}  // namespace quillet
