// Idle locking: a vault whose disk has been neither read nor written for the idle time is
// unmounted by the driver, which sends request 4 for it as the manager would.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "driver/vault_drives.h"

namespace quillet {

class IdleLocker {
 public:
  // `idleSeconds` gives a user's current idle time (0 = never), which applies to that user's
  // vaults; disks are looked at every `period`.
  IdleLocker(VaultDrives& drives, std::function<uint64_t(uint32_t uid)> idleSeconds,
             std::chrono::milliseconds period = std::chrono::seconds(1));
  ~IdleLocker();
  IdleLocker(const IdleLocker&) = delete;
  IdleLocker& operator=(const IdleLocker&) = delete;

  void Stop();

 private:
  void Run();

  VaultDrives& drives_;
  std::function<uint64_t(uint32_t uid)> idleSeconds_;
  const std::chrono::milliseconds period_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace quillet
