/*
 * Puts the desktop core's questions, messages and progress on the terminal. RunCoreJob ties them
 * to a queue dispatcher that takes the GUI thread's place, so one job runs to its end on
 * cofferctl's main thread.
 */
#include "cli/terminal_prompts.h"

#include <algorithm>
#include <iostream>

#include "cli/command.h"
#include "cli/passwords.h"
#include "common/text.h"
#include "platform/terminal_line.h"

namespace quillet::cli {

void TerminalPrompts::ShowMessage(const Message& message) {
  std::cerr << "cofferctl: " << MessageText(message, LanguageStrings()) << "\n";
}

bool TerminalPrompts::AskYesNo(const Message& question) {
  const auto answer = platform::ReadLineFromTerminal(MessageText(question, LanguageStrings()) + " [y/N] ");
  // Only y, Y, yes and Yes agree; any other answer, or no terminal, counts as No.
  return answer && (*answer == "y" || *answer == "Y" || *answer == "yes" || *answer == "Yes");
}

std::optional<PasswordEntry> TerminalPrompts::AskPassword(PasswordDialog dialog) {
  const bool create = dialog == PasswordDialog::CreateMaster;
  const auto password =
      ReadPassword(args_, PasswordKind::Master, create ? "New master password" : "Master password", create);
  if (!password) return std::nullopt;
  // Both fields get the same password, because when creating, ReadPassword has already compared
  // the two typings.
  return PasswordEntry{*password, *password};
}

std::optional<std::string> TerminalPrompts::ChoosePath(PathDialog, const std::string& initial) {
  const auto path = platform::ReadLineFromTerminal("Path of the image (was " + initial + "): ");
  if (!path || path->empty()) return std::nullopt;
  return Utf16ToUtf8(ImagePathArgument(*path));
}

void TerminalProgress::Report(const JobProgress& progress) {
  // The old line is destroyed before the new one is made, so its closing newline comes before the
  // new stage's words.
  if (!line_ || progress.stage != stage_) {
    line_.reset();
    stage_ = progress.stage;
    line_.emplace(stage_);
  }
  // A job without a total shows no percentage. Otherwise 3 done of 8 gives 300 / 8 = 37%, capped
  // at 100.
  if (progress.total != 0) line_->Show(unsigned(std::min<uint64_t>(progress.done * 100 / progress.total, 100)));
}

void RunCoreJob(const Arguments& args, const JobWork& work) {
  QueueDispatcher mainThread;
  TerminalPrompts prompts(args);
  TerminalProgress progress;
  RunJob(mainThread, prompts, progress, work);
}

}  // namespace quillet::cli
