// The vault windows' answers to the core's questions, and the way they run a short job to its end.
#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>

#include "desktop/app/job.h"
#include "desktop/app/user_prompts.h"
#include "desktop/ui/base/ui_environment.h"
#include "desktop/ui/dialogs/qt_user_prompts.h"

namespace quillet::ui {

// The program's message boxes and choosers, owned by the vault window that asks, with CImagePath
// for the new place of a moved image and the image chooser titled as the vault dialogs title it.
class VaultPrompts final : public UserPrompts {
 public:
  VaultPrompts(const UiEnvironment& env, QWidget* parent);

  void SetParent(QWidget* parent);

  void ShowMessage(const Message& message) override { base_.ShowMessage(message); }
  bool AskYesNo(const Message& question) override { return base_.AskYesNo(question); }
  std::optional<PasswordEntry> AskPassword(PasswordDialog dialog) override { return base_.AskPassword(dialog); }
  std::optional<std::string> ChoosePath(PathDialog dialog, const std::string& initial) override;

 private:
  const UiEnvironment& env_;
  QPointer<QWidget> parent_;
  QtUserPrompts base_;
};

// The file chooser of the image browse buttons (title string 266); nothing when cancelled.
std::optional<std::string> ChooseImageFile(const UiEnvironment& env, QWidget* parent, const std::string& initial);

// Runs `work` as a job and returns once it has ended and its `done` has run, the event loop
// turning meanwhile as under a modal dialog (the job's questions are answered by `prompts`).
// False when the job could not be started.
bool RunJobToEnd(UserPrompts& prompts, ProgressSink& progress, JobWork work);

}  // namespace quillet::ui
