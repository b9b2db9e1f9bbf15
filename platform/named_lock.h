// A named system mutex: one lock that every process using the same name shares.
#pragma once

#include <mutex>
#include <string>

namespace quillet::platform {

// Backed by flock on `run/locks/<name>` under the machine root (the folder is world-writable and
// sticky, like /run/lock, so every user can make a lock there), plus a mutex for the threads of
// this process, which share one open file and so one flock. Waiting is unbounded, as
// WaitForSingleObject(INFINITE) is.
class NamedLock {
 public:
  explicit NamedLock(const std::string& name);
  ~NamedLock();
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  // False when the lock file could not be opened; Lock and Unlock then only serialise the
  // threads of this process, as a missing mutex handle leaves a Windows program unguarded.
  bool valid() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  void lock();
  void unlock();

 private:
  std::mutex threads_;
  std::string path_;
  int fd_ = -1;
};

}  // namespace quillet::platform
