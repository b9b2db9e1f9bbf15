// The cancel and pause flags a dialog sets and its update workers read at every progress report
// and between steps.
#pragma once

#include <condition_variable>
#include <mutex>

namespace quillet {

class WorkerControl {
 public:
  void Pause();
  void Resume();
  void Cancel();
  bool Cancelled() const;
  // Waits while paused; false once cancelled.
  bool Proceed();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool paused_ = false;
  bool cancelled_ = false;
};

}  // namespace quillet
