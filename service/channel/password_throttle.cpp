/*
 * Runs each user's password checks one at a time and delays the answer to repeated wrong
 * passwords. Admit starts a check or queues it behind the user's busy one; Answer records the
 * outcome and either sends at once or schedules the send on the timer thread; Release then starts
 * the user's next queued check on whichever thread finished the answer. One mutex guards the user
 * map, the due queue and stopping_.
 */
#include "service/channel/password_throttle.h"

#include <algorithm>
#include <vector>

namespace quillet {
namespace {

constexpr uint32_t kFreeFailures = 5;
constexpr auto kFirstDelay = std::chrono::seconds(1);
constexpr auto kLongestDelay = std::chrono::seconds(30);

}  // namespace

PasswordThrottle::PasswordThrottle() : timer_([this] { RunTimer(); }) {}

PasswordThrottle::~PasswordThrottle() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  timer_.join();
}

PasswordThrottle::Clock::duration PasswordThrottle::DelayAfter(uint32_t failures) {
  if (failures <= kFreeFailures) return Clock::duration::zero();
  // For example 6 failures give 1 s, 7 give 2 s, 10 give 16 s; from 11 on the shift stays at 5,
  // giving 32 s, which the cap brings down to 30 s.
  const uint32_t doublings = std::min<uint32_t>(failures - kFreeFailures - 1, 5);
  return std::min<Clock::duration>(kFirstDelay * (1u << doublings), kLongestDelay);
}

void PasswordThrottle::Admit(uint32_t uid, std::function<void()> check) {
  {
    std::lock_guard lock(mutex_);
    User& user = users_[uid];
    if (user.busy) {
      user.waiting.push_back(std::move(check));
      return;
    }
    user.busy = true;
  }
  check();
}

void PasswordThrottle::Answer(uint32_t uid, Outcome outcome, std::function<void()> send) {
  Clock::duration delay = Clock::duration::zero();
  {
    std::lock_guard lock(mutex_);
    User& user = users_[uid];
    if (outcome == Outcome::Right) user.failures = 0;
    if (outcome == Outcome::Wrong) {
      // The cap keeps the count from overflowing however long a user keeps guessing.
      user.failures = std::min<uint32_t>(user.failures + 1, 1000);
      delay = DelayAfter(user.failures);
    }
    // Once stopping, nothing more is scheduled, since the timer thread is about to end.
    if (delay != Clock::duration::zero() && !stopping_) {
      due_.emplace(Clock::now() + delay, [this, uid, send = std::move(send)] {
        if (send) send();
        // Release runs after the send, so a queued check starts on the timer thread.
        Release(uid);
      });
      wake_.notify_all();
      return;
    }
  }
  if (send) send();
  Release(uid);
}

void PasswordThrottle::Release(uint32_t uid) {
  std::function<void()> next;
  {
    std::lock_guard lock(mutex_);
    User& user = users_[uid];
    if (user.waiting.empty()) {
      user.busy = false;
      // A user with nothing to remember takes no room.
      if (user.failures == 0) users_.erase(uid);
      return;
    }
    next = std::move(user.waiting.front());
    user.waiting.pop_front();
  }
  // Called outside the lock, since the check may itself call Answer and Release.
  next();
}

void PasswordThrottle::RunTimer() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopping_ && due_.empty()) return;
    // While stopping, due actions run at once without waiting for their time, which is how the
    // destructor sends every waiting answer before join.
    if (!stopping_) {
      if (due_.empty()) {
        wake_.wait(lock);
        continue;
      }
      if (Clock::now() < due_.begin()->first) {
        wake_.wait_until(lock, due_.begin()->first);
        continue;
      }
    }
    std::function<void()> action = std::move(due_.begin()->second);
    due_.erase(due_.begin());
    lock.unlock();
    action();
    lock.lock();
  }
}

}  // namespace quillet
