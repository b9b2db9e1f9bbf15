// A lock that at most one process holds at a time, taken without waiting: the stand-in for a named
// mutex created initially owned, whose creator learns from ERROR_ALREADY_EXISTS that another copy
// of the program runs.
#pragma once

#include <cstdint>
#include <string>

#include "platform/error.h"

namespace quillet::platform {

// flock(LOCK_EX|LOCK_NB) on `run/locks/<name>` under the machine root, the folder NamedLock uses.
// The kernel drops the lock when its holder ends, however it ends, as Windows drops a mutex whose
// last handle closes, so a crashed copy never keeps the next one out.
class SingleInstanceLock {
 public:
  SingleInstanceLock() = default;
  ~SingleInstanceLock() { Release(); }
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  // 0 when this object now holds the lock; ERROR_ALREADY_EXISTS when another holder has it (also
  // another object of this process); another Win32 code when the lock file cannot be opened.
  uint32_t Acquire(const std::string& name);
  void Release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace quillet::platform
