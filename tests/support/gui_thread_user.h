// The scripted user and a progress recorder of a job test, in one: answers as ScriptedPrompts
// does, records every progress report, and notes the thread of every call, so that a test can
// show that all of them reached the thread it names as its GUI thread.
#pragma once

#include <functional>
#include <thread>
#include <vector>

#include "desktop/app/job.h"
#include "tests/support/scripted_prompts.h"

namespace quillet::test {

class GuiThreadUser : public ScriptedPrompts, public ProgressSink {
 public:
  void ShowMessage(const Message& message) override {
    Note();
    ScriptedPrompts::ShowMessage(message);
  }
  bool AskYesNo(const Message& question) override {
    Note();
    return ScriptedPrompts::AskYesNo(question);
  }
  std::optional<PasswordEntry> AskPassword(PasswordDialog dialog) override {
    Note();
    return ScriptedPrompts::AskPassword(dialog);
  }
  std::optional<std::string> ChoosePath(PathDialog dialog, const std::string& initial) override {
    Note();
    return ScriptedPrompts::ChoosePath(dialog, initial);
  }
  void Report(const JobProgress& progress) override {
    Note();
    reports.push_back(progress);
    if (onReport) onReport(progress);
  }

  // Whether every call so far came on `gui`.
  bool AllOn(std::thread::id gui) const {
    for (const auto& id : threads) {
      if (id != gui) return false;
    }
    return true;
  }

  std::vector<JobProgress> reports;
  std::vector<std::thread::id> threads;
  // Called on each report, after it is recorded (a test cancels from here).
  std::function<void(const JobProgress&)> onReport;

 private:
  void Note() { threads.push_back(std::this_thread::get_id()); }
};

}  // namespace quillet::test
