/*
 * Keeps the pause and cancel flags that the dialog thread sets and the worker threads read, under
 * one mutex. Resume and Cancel wake workers that are blocked in Proceed through the condition
 * variable.
 */
#include "desktop/update/worker_control.h"

namespace quillet {

// No notify is needed here, since setting paused_ can never let a waiter go on.
void WorkerControl::Pause() {
  std::lock_guard lock(mutex_);
  paused_ = true;
}

void WorkerControl::Resume() {
  {
    std::lock_guard lock(mutex_);
    paused_ = false;
  }
  // The notify follows the unlock; each woken waiter re-checks its predicate under the lock.
  changed_.notify_all();
}

void WorkerControl::Cancel() {
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  changed_.notify_all();
}

bool WorkerControl::Cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

bool WorkerControl::Proceed() {
  std::unique_lock lock(mutex_);
  // Cancel also releases a paused worker, so cancelling never waits for a Resume.
  changed_.wait(lock, [this] { return !paused_ || cancelled_; });
  return !cancelled_;
}

}  // namespace quillet
