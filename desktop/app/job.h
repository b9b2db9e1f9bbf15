// Long work of the desktop core as jobs with one shape. A job runs on a worker thread; it asks the
// user through `UserPrompts` and reports through `ProgressSink` as any flow does, but both reach
// the GUI thread: a question is answered there while the job waits, progress is posted there and
// never waits. A job looks at its cancel token where its work allows stopping. The GUI thread
// never waits on a job: it learns the end from `done`, which runs on it.
//
// The GUI thread is whatever `GuiDispatcher` says it is: the desktop program's event loop
// (QMetaObject::invokeMethod on the application object), or a `QueueDispatcher` drained by the
// thread that owns it (cofferctl's main thread, tests).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "desktop/app/user_prompts.h"

namespace quillet {

// Where a job has got to. `total` 0: the amount is not known.
struct JobProgress {
  std::string stage;  // what is being done, in the user's words ("Copying report.pdf")
  uint64_t done = 0;
  uint64_t total = 0;
  friend bool operator==(const JobProgress&, const JobProgress&) = default;
};

class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void Report(const JobProgress& progress) = 0;
};

// A progress sink that drops everything.
class NoProgress final : public ProgressSink {
 public:
  void Report(const JobProgress&) override {}
};

class CancelToken {
 public:
  void Cancel() { cancelled_.store(true); }
  bool Cancelled() const { return cancelled_.load(); }

 private:
  std::atomic<bool> cancelled_{false};
};

// The GUI thread's event loop as the core sees it.
class GuiDispatcher {
 public:
  virtual ~GuiDispatcher() = default;
  // Runs `task` on the GUI thread, later; never waits for it.
  virtual void Post(std::function<void()> task) = 0;
  virtual bool OnGuiThread() const = 0;
};

// A GUI thread made of a queue that its owner drains: the thread that makes it is its GUI thread.
class QueueDispatcher final : public GuiDispatcher {
 public:
  QueueDispatcher();
  void Post(std::function<void()> task) override;
  bool OnGuiThread() const override { return std::this_thread::get_id() == owner_; }
  // Runs posted tasks on the calling (owning) thread until `finished` holds after one.
  void RunUntil(const std::function<bool()>& finished);

 private:
  const std::thread::id owner_;
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
};

// What a job works with, on its worker.
struct JobContext {
  UserPrompts& prompts;    // each call is answered on the GUI thread; the job waits for it
  ProgressSink& progress;  // posted to the GUI thread; never waits
  const CancelToken& cancel;
};

using JobWork = std::function<void(JobContext& context)>;

// Runs jobs, one at a time, for one GUI thread.
class JobRunner {
 public:
  // `prompts` and `progress` are the GUI's own and are called on the GUI thread only.
  JobRunner(GuiDispatcher& gui, UserPrompts& prompts, ProgressSink& progress);
  // Cancels a running job and waits for its work to return. From then on its questions get the
  // answer of a closed dialog (No, Cancel) and its progress and `done` are dropped, so a window
  // may destroy its runner on the GUI thread at any time; only the wait for a step that cannot
  // stop (bounded by its time-out) remains.
  ~JobRunner();
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;

  // Starts `work` on a worker; `done` runs on the GUI thread once it has returned. False while
  // another job runs, or when no worker could be had.
  bool Start(JobWork work, std::function<void()> done = {});
  // Asks the running job to stop; it stops where its work allows.
  void Cancel();
  bool Running() const;

 private:
  struct State;
  GuiDispatcher& gui_;
  UserPrompts& prompts_;
  ProgressSink& progress_;
  std::shared_ptr<State> state_;
};

// Runs `work` as a job and returns when it has ended, answering its questions and progress on
// the calling thread, which owns `gui` (cofferctl's main thread, tests).
void RunJob(QueueDispatcher& gui, UserPrompts& prompts, ProgressSink& progress, JobWork work);

}  // namespace quillet
