#include "platform/sync.h"

#include <chrono>
#include <deque>
#include <new>
#include <thread>
#include <vector>

namespace quillet::platform {

void Event::Set() {
  // Notified under the lock: a waiter woken by this may destroy the event at once.
  std::lock_guard lock(mutex_);
  set_ = true;
  if (manual_) cv_.notify_all();
  else cv_.notify_one();
}

void Event::Reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool Event::IsSet() const {
  std::lock_guard lock(mutex_);
  return set_;
}

bool Event::Wait(uint32_t timeoutMs) {
  std::unique_lock lock(mutex_);
  const auto ready = [this] { return set_; };
  if (timeoutMs == kInfinite) cv_.wait(lock, ready);
  else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) return false;
  if (!manual_) set_ = false;
  return true;
}

namespace {

class ThreadPool {
 public:
  ThreadPool() {
    const unsigned count = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { Run(); });
  }
  ~ThreadPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }

  bool Queue(std::function<void()> item) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return false;
      items_.push_back(std::move(item));
    }
    cv_.notify_one();
    return true;
  }

 private:
  void Run() {
    for (;;) {
      std::function<void()> item;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return stopping_ || !items_.empty(); });
        if (items_.empty()) return;
        item = std::move(items_.front());
        items_.pop_front();
      }
      item();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> items_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

ThreadPool& Pool() {
  static ThreadPool pool;
  return pool;
}

}  // namespace

bool QueueWorkItem(std::function<void()> item, bool longRunning) {
  try {
    if (longRunning) {
      std::thread(std::move(item)).detach();
      return true;
    }
    return Pool().Queue(std::move(item));
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace quillet::platform
