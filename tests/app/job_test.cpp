// Jobs: the work runs on a worker, every question and progress report reaches the GUI thread,
// the end is told there after the last report, and a cancelled job stops.
#include "desktop/app/job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace quillet {
namespace {

// Answers from a script and records on which thread each call came.
class RecordingPrompts : public UserPrompts, public ProgressSink {
 public:
  void ShowMessage(const Message& message) override {
    Note();
    shown.push_back(message.text);
  }
  bool AskYesNo(const Message&) override {
    Note();
    return yes;
  }
  std::optional<PasswordEntry> AskPassword(PasswordDialog) override {
    Note();
    return PasswordEntry{u"secret", {}};
  }
  std::optional<std::string> ChoosePath(PathDialog, const std::string& initial) override {
    Note();
    return initial + "/chosen";
  }
  void Report(const JobProgress& progress) override {
    Note();
    reports.push_back(progress);
  }

  std::vector<std::thread::id> threads;
  std::vector<std::string> shown;
  std::vector<JobProgress> reports;
  bool yes = true;

 private:
  void Note() { threads.push_back(std::this_thread::get_id()); }
};

TEST(Job, QuestionsAndProgressReachTheGuiThreadWhileTheWorkRunsOnAWorker) {
  QueueDispatcher gui;
  RecordingPrompts user;
  std::thread::id worker;
  std::optional<PasswordEntry> password;
  std::optional<std::string> path;
  bool yes = false;
  RunJob(gui, user, user, [&](JobContext& job) {
    worker = std::this_thread::get_id();
    job.progress.Report({"one", 1, 3});
    yes = job.prompts.AskYesNo(Message::FromText("go on?", CaptionRole::Question, MessageIcon::Question));
    password = job.prompts.AskPassword(PasswordDialog::EnterMaster);
    path = job.prompts.ChoosePath(PathDialog::ImageFile, "/home");
    job.prompts.ShowMessage(Message::FromText("done", CaptionRole::Information, MessageIcon::Information));
    job.progress.Report({"two", 3, 3});
  });
  EXPECT_NE(worker, std::this_thread::get_id()) << "the work runs on a worker";
  EXPECT_TRUE(yes);
  ASSERT_TRUE(password);
  EXPECT_EQ(password->password, u"secret");
  EXPECT_EQ(path, "/home/chosen");
  EXPECT_EQ(user.shown, std::vector<std::string>{"done"});
  EXPECT_EQ(user.reports, (std::vector<JobProgress>{{"one", 1, 3}, {"two", 3, 3}}));
  ASSERT_EQ(user.threads.size(), 6u);
  for (const auto& id : user.threads) EXPECT_EQ(id, std::this_thread::get_id()) << "every call on the GUI thread";
}

TEST(Job, TheEndComesAfterTheLastReportAndACancelledJobStops) {
  QueueDispatcher gui;
  RecordingPrompts user;
  JobRunner runner(gui, user, user);
  bool done = false;
  size_t reportsAtEnd = 0;
  ASSERT_TRUE(runner.Start(
      [](JobContext& job) {
        for (uint64_t i = 0; !job.cancel.Cancelled(); ++i) {
          job.progress.Report({"step", i, 0});
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      },
      [&] {
        done = true;
        reportsAtEnd = user.reports.size();
      }));
  EXPECT_TRUE(runner.Running());
  EXPECT_FALSE(runner.Start([](JobContext&) {})) << "one job at a time";
  // The GUI cancels once it has seen a few steps.
  gui.RunUntil([&] {
    if (user.reports.size() >= 5) runner.Cancel();
    return done;
  });
  EXPECT_FALSE(runner.Running());
  EXPECT_EQ(reportsAtEnd, user.reports.size()) << "no report arrives after the end";
  bool next = false;
  ASSERT_TRUE(runner.Start([](JobContext&) {}, [&] { next = true; })) << "and the next job may start";
  gui.RunUntil([&] { return next; });
}

TEST(Job, ARunnerDestroyedOnTheGuiThreadWhileItsJobAsksDoesNotWaitForTheAnswer) {
  QueueDispatcher gui;
  RecordingPrompts user;
  std::atomic<bool> asking{false};
  std::optional<bool> answer;
  bool done = false;
  auto runner = std::make_unique<JobRunner>(gui, user, user);
  ASSERT_TRUE(runner->Start(
      [&](JobContext& job) {
        job.progress.Report({"before", 0, 1});
        asking = true;
        answer = job.prompts.AskYesNo(Message::FromText("go on?", CaptionRole::Question, MessageIcon::Question));
        job.progress.Report({"after", 1, 1});
      },
      [&] { done = true; }));
  while (!asking) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The window closes on the GUI thread while the question is on its way: no dead-lock, the
  // question gets No, and nothing of the job reaches the gone window afterwards.
  runner.reset();
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(*answer);
  bool drained = false;
  gui.Post([&] { drained = true; });
  gui.RunUntil([&] { return drained; });
  EXPECT_FALSE(done);
  EXPECT_TRUE(user.threads.empty()) << "no prompt or progress call after the runner went";
}

}  // namespace
}  // namespace quillet
