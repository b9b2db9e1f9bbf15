#include "desktop/app/job.h"

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/sync.h"

namespace quillet {
namespace {

// What a runner shares with its worker and with the tasks the worker posts to the GUI thread;
// each of them may outlive the runner.
struct RunnerShared {
  std::mutex mutex;
  std::condition_variable ended;
  bool working = false;    // the job's work has not returned yet
  bool running = false;    // the job has not been told ended on the GUI thread yet
  std::atomic<bool> abandoned{false};  // the runner is gone: nothing of the window may be called
  CancelToken cancel;
};

// Calls the GUI's prompts on the GUI thread and waits for the answer there. Once the runner is
// abandoned a question gets the answer of a closed dialog (No, Cancel) without reaching the GUI.
class MarshalledPrompts final : public UserPrompts {
 public:
  MarshalledPrompts(GuiDispatcher& gui, UserPrompts& prompts, std::shared_ptr<RunnerShared> shared)
      : gui_(gui), prompts_(prompts), shared_(std::move(shared)) {}

  void ShowMessage(const Message& message) override {
    Ask([this, message] {
      prompts_.ShowMessage(message);
      return true;
    });
  }
  bool AskYesNo(const Message& question) override {
    return Ask([this, question] { return prompts_.AskYesNo(question); });
  }
  std::optional<PasswordEntry> AskPassword(PasswordDialog dialog) override {
    return Ask([this, dialog] { return prompts_.AskPassword(dialog); });
  }
  std::optional<std::string> ChoosePath(PathDialog dialog, const std::string& initial) override {
    return Ask([this, dialog, initial] { return prompts_.ChoosePath(dialog, initial); });
  }

 private:
  template <class Question>
  auto Ask(Question question) -> decltype(question()) {
    using Answer = decltype(question());
    if (gui_.OnGuiThread()) return question();
    if (shared_->abandoned) return Answer{};
    auto answer = std::make_shared<std::promise<Answer>>();
    std::future<Answer> result = answer->get_future();
    gui_.Post([shared = shared_, answer, question = std::move(question)] {
      answer->set_value(shared->abandoned ? Answer{} : question());
    });
    // The runner's destructor may be waiting on the GUI thread for this job: look at it while
    // the answer is due.
    while (result.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout) {
      if (shared_->abandoned) return Answer{};
    }
    return result.get();
  }

  GuiDispatcher& gui_;
  UserPrompts& prompts_;
  std::shared_ptr<RunnerShared> shared_;
};

class MarshalledProgress final : public ProgressSink {
 public:
  MarshalledProgress(GuiDispatcher& gui, ProgressSink& progress, std::shared_ptr<RunnerShared> shared)
      : gui_(gui), progress_(progress), shared_(std::move(shared)) {}
  void Report(const JobProgress& progress) override {
    gui_.Post([sink = &progress_, shared = shared_, progress] {
      if (!shared->abandoned) sink->Report(progress);
    });
  }

 private:
  GuiDispatcher& gui_;
  ProgressSink& progress_;
  std::shared_ptr<RunnerShared> shared_;
};

}  // namespace

QueueDispatcher::QueueDispatcher() : owner_(std::this_thread::get_id()) {}

void QueueDispatcher::Post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  posted_.notify_all();
}

void QueueDispatcher::RunUntil(const std::function<bool()>& finished) {
  while (!finished()) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      posted_.wait(lock, [this] { return !tasks_.empty(); });
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

struct JobRunner::State : RunnerShared {};

JobRunner::JobRunner(GuiDispatcher& gui, UserPrompts& prompts, ProgressSink& progress)
    : gui_(gui), prompts_(prompts), progress_(progress) {}

JobRunner::~JobRunner() {
  if (!state_) return;
  // From here no prompt, progress report or `done` of the job reaches the window; the job is
  // cancelled and this waits only for its work to return.
  state_->abandoned = true;
  state_->cancel.Cancel();
  std::unique_lock lock(state_->mutex);
  state_->ended.wait(lock, [&] { return !state_->working; });
}

bool JobRunner::Start(JobWork work, std::function<void()> done) {
  if (Running()) return false;
  auto state = std::make_shared<State>();
  state->working = true;
  state->running = true;
  const bool queued = platform::QueueWorkItem(
      [gui = &gui_, prompts = &prompts_, progress = &progress_, state, work = std::move(work),
       done = std::move(done)]() mutable {
        {
          MarshalledPrompts jobPrompts(*gui, *prompts, state);
          MarshalledProgress jobProgress(*gui, *progress, state);
          JobContext context{jobPrompts, jobProgress, state->cancel};
          try {
            work(context);
          } catch (...) {
            // Jobs report their failures in their results; one that throws all the same still ends.
          }
        }
        // Everything the job captured is released before the runner may go.
        work = nullptr;
        // The end is told on the GUI thread after every progress report of the job, unless the
        // runner is gone by then. The dispatcher outlives every runner.
        GuiDispatcher* dispatcher = gui;
        if (!state->abandoned) {
          dispatcher->Post([state, done = std::move(done)] {
            {
              std::lock_guard lock(state->mutex);
              state->running = false;
            }
            if (!state->abandoned && done) done();
          });
        }
        {
          std::lock_guard lock(state->mutex);
          state->working = false;
        }
        state->ended.notify_all();
      },
      /*longRunning=*/true);
  if (!queued) return false;
  state_ = std::move(state);
  return true;
}

void JobRunner::Cancel() {
  if (state_) state_->cancel.Cancel();
}

bool JobRunner::Running() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return state_->running;
}

void RunJob(QueueDispatcher& gui, UserPrompts& prompts, ProgressSink& progress, JobWork work) {
  const auto shared = std::make_shared<JobWork>(std::move(work));
  JobRunner runner(gui, prompts, progress);
  bool finished = false;
  if (!runner.Start([shared](JobContext& context) { (*shared)(context); }, [&] { finished = true; })) {
    // No worker to be had: the job runs here, where its questions are answered anyway.
    CancelToken never;
    JobContext context{prompts, progress, never};
    (*shared)(context);
    return;
  }
  gui.RunUntil([&] { return finished; });
}

}  // namespace quillet
