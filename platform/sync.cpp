#include "platform/sync.h"

#include <algorithm>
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

// Sized to the cores, but not bounded by them: a work item may block on I/O that another work
// item must serve (a vault whose image lies on another vault's drive: the inner vault's transfer
// waits for the outer vault's requests). As the Windows pool does, a watcher adds a thread when
// queued work has waited a while with every thread busy, up to a cap; threads beyond the base
// count leave after a while without work. Under ordinary load the pool stays at its base size.
class ThreadPool {
 public:
  ThreadPool() : base_(std::max(2u, std::thread::hardware_concurrency())) {
    std::lock_guard lock(mutex_);
    for (unsigned i = 0; i < base_; ++i) StartThreadLocked();
    std::thread(&ThreadPool::Watch, this).detach();
    ++threads_;
  }
  ~ThreadPool() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    cv_.notify_all();
    watcher_.notify_all();
    // Queued items still run; the last thread out says so.
    allGone_.wait(lock, [this] { return threads_ == 0; });
  }

  bool Queue(std::function<void()> item) {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    items_.push_back({std::move(item), Clock::now()});
    cv_.notify_one();
    return true;
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Item {
    std::function<void()> work;
    Clock::time_point queued;
  };
  static constexpr unsigned kMaxThreads = 256;
  static constexpr auto kStarvation = std::chrono::milliseconds(50);
  static constexpr auto kSpareThreadIdle = std::chrono::seconds(30);

  void StartThreadLocked() {
    std::thread(&ThreadPool::Run, this).detach();
    ++threads_;
  }

  void Watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      watcher_.wait_for(lock, kStarvation);
      if (!items_.empty() && idle_ == 0 && Clock::now() - items_.front().queued >= kStarvation &&
          threads_ < kMaxThreads) {
        StartThreadLocked();
      }
    }
    if (--threads_ == 0) allGone_.notify_all();
  }

  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      const bool woken = cv_.wait_for(lock, kSpareThreadIdle, [this] { return stopping_ || !items_.empty(); });
      --idle_;
      if (items_.empty() && (stopping_ || (!woken && threads_ > base_ + 1))) break;
      if (items_.empty()) continue;
      std::function<void()> work = std::move(items_.front().work);
      items_.pop_front();
      lock.unlock();
      work();
      work = nullptr;
      lock.lock();
    }
    if (--threads_ == 0) allGone_.notify_all();
  }

  const unsigned base_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::condition_variable watcher_;
  std::condition_variable allGone_;
  std::deque<Item> items_;
  bool stopping_ = false;
  unsigned threads_ = 0;  // workers and the watcher
  size_t idle_ = 0;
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
