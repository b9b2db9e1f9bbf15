// Events and the process-wide thread pool. Critical sections are plain std::mutex.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace quillet::platform {

inline constexpr uint32_t kInfinite = 0xFFFFFFFF;

// A Win32-style event: manual reset stays signalled until Reset; auto reset releases one waiter.
class Event {
 public:
  explicit Event(bool manualReset, bool initiallySet = false)
      : manual_(manualReset), set_(initiallySet) {}
  void Set();
  void Reset();
  bool IsSet() const;
  // True when signalled within the time-out (milliseconds, kInfinite to wait for ever).
  bool Wait(uint32_t timeoutMs = kInfinite);

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  const bool manual_;
  bool set_;
};

// Queues a work item on the pool (sized to the cores). A long-running item gets a thread of its
// own so it does not hold a pool thread for ever. False if the item could not be queued.
bool QueueWorkItem(std::function<void()> item, bool longRunning = false);

}  // namespace quillet::platform
