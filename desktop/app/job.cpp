#include "desktop/app/job.h"

#include <future>
#include <utility>

#include "platform/sync.h"

namespace quillet {
namespace {

// Calls the GUI's prompts on the GUI thread and waits for the answer there.
class MarshalledPrompts final : public UserPrompts {
 public:
  MarshalledPrompts(GuiDispatcher& gui, UserPrompts& prompts) : gui_(gui), prompts_(prompts) {}

  void ShowMessage(const Message& message) override {
    Ask([&] {
      prompts_.ShowMessage(message);
      return true;
    });
  }
  bool AskYesNo(const Message& question) override {
    return Ask([&] { return prompts_.AskYesNo(question); });
  }
  std::optional<PasswordEntry> AskPassword(PasswordDialog dialog) override {
    return Ask([&] { return prompts_.AskPassword(dialog); });
  }
  std::optional<std::string> ChoosePath(PathDialog dialog, const std::string& initial) override {
    return Ask([&] { return prompts_.ChoosePath(dialog, initial); });
  }

 private:
  template <class Question>
  auto Ask(Question question) -> decltype(question()) {
    if (gui_.OnGuiThread()) return question();
    std::promise<decltype(question())> answer;
    gui_.Post([&] { answer.set_value(question()); });
    return answer.get_future().get();
  }

  GuiDispatcher& gui_;
  UserPrompts& prompts_;
};

class MarshalledProgress final : public ProgressSink {
 public:
  MarshalledProgress(GuiDispatcher& gui, ProgressSink& progress) : gui_(gui), progress_(progress) {}
  void Report(const JobProgress& progress) override {
    gui_.Post([sink = &progress_, progress] { sink->Report(progress); });
  }

 private:
  GuiDispatcher& gui_;
  ProgressSink& progress_;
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

// Shared with the worker, which may outlive nothing but this state: the runner waits for it.
struct JobRunner::State {
  std::mutex mutex;
  std::condition_variable ended;
  bool running = false;
  CancelToken cancel;
};

JobRunner::JobRunner(GuiDispatcher& gui, UserPrompts& prompts, ProgressSink& progress)
    : gui_(gui), prompts_(prompts), progress_(progress) {}

JobRunner::~JobRunner() {
  if (!state_) return;
  state_->cancel.Cancel();
  std::unique_lock lock(state_->mutex);
  state_->ended.wait(lock, [&] { return !state_->running; });
}

bool JobRunner::Start(JobWork work, std::function<void()> done) {
  if (Running()) return false;
  auto state = std::make_shared<State>();
  state->running = true;
  const bool queued = platform::QueueWorkItem(
      [this, state, work = std::move(work), done = std::move(done)]() mutable {
        MarshalledPrompts prompts(gui_, prompts_);
        MarshalledProgress progress(gui_, progress_);
        JobContext context{prompts, progress, state->cancel};
        try {
          work(context);
        } catch (...) {
          // Jobs report their failures in their results; one that throws all the same still ends.
        }
        // The end is told on the GUI thread after every progress report of the job.
        gui_.Post([state, done = std::move(done)] {
          {
            std::lock_guard lock(state->mutex);
            state->running = false;
          }
          state->ended.notify_all();
          if (done) done();
        });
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
