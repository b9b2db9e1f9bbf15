// Wrong passwords are slowed down per user. A user's requests that check a password run one at a
// time; after five wrong passwords in a row, the answer to each further wrong one waits, one
// second after the sixth and doubling up to thirty, and the user's next check starts only once
// that answer has gone. A right password resets the count. So a user who guesses gets no more
// than one guess in flight and pays the wait for each, however many requests are sent at once,
// while everyone else's requests (and every disk transfer) go on: nothing waits on a pool thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace quillet {

class PasswordThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Outcome { Right, Wrong, Other };  // Other: the check did not get as far as a password

  PasswordThrottle();
  // Sends every answer still waiting at once.
  ~PasswordThrottle();
  PasswordThrottle(const PasswordThrottle&) = delete;
  PasswordThrottle& operator=(const PasswordThrottle&) = delete;

  // Starts `check` (which must lead to exactly one Answer for `uid`) now, or once the user's
  // earlier check has been answered. Runs `check` on the calling thread or on the throttle's own.
  void Admit(uint32_t uid, std::function<void()> check);
  // The answer to the user's running check: `send` runs now, or after the wait a wrong password
  // earns (on the throttle's thread); then the user's next check is started.
  void Answer(uint32_t uid, Outcome outcome, std::function<void()> send);

  // How long the answer to the `failures`-th wrong password in a row waits.
  static Clock::duration DelayAfter(uint32_t failures);

 private:
  struct User {
    uint32_t failures = 0;
    bool busy = false;  // a check is running or its answer is waiting
    std::deque<std::function<void()>> waiting;
  };
  void Release(uint32_t uid);
  void RunTimer();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::unordered_map<uint32_t, User> users_;
  std::multimap<Clock::time_point, std::function<void()>> due_;
  bool stopping_ = false;
  std::thread timer_;
};

}  // namespace quillet
