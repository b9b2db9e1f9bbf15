// The terminal's side of the desktop core: its questions, its progress, and its jobs run to
// their end from cofferctl's main thread, which plays the GUI thread.
#pragma once

#include <optional>
#include <string>

#include "cli/arguments.h"
#include "cli/progress.h"
#include "desktop/app/job.h"
#include "desktop/app/user_prompts.h"

namespace quillet::cli {

// The application core's questions and messages on the terminal: messages on stderr, Yes/No and
// paths asked on the controlling terminal (No and Cancel without one), passwords as ReadPassword
// takes them. `args` must outlive it.
class TerminalPrompts : public UserPrompts {
 public:
  explicit TerminalPrompts(const Arguments& args) : args_(args) {}
  void ShowMessage(const Message& message) override;
  bool AskYesNo(const Message& question) override;
  std::optional<PasswordEntry> AskPassword(PasswordDialog dialog) override;
  std::optional<std::string> ChoosePath(PathDialog dialog, const std::string& initial) override;

 private:
  const Arguments& args_;
};

// A job's progress on stderr, as a percentage when the job knows its total, under the stage's
// words (a new line when the stage changes).
class TerminalProgress final : public ProgressSink {
 public:
  void Report(const JobProgress& progress) override;

 private:
  std::optional<ProgressLine> line_;
  std::string stage_;
};

// Runs `work` as a core job with the terminal's prompts and progress, and returns once it ended.
void RunCoreJob(const Arguments& args, const JobWork& work);

}  // namespace quillet::cli
