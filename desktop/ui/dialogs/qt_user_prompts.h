// The program's answers to the core's questions: message boxes by caption role, the
// master-password dialogs, and the file choosers. Called on the GUI thread (a job's questions are
// carried there by its runner); each dialog runs modally over the parent window.
#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

#include "desktop/app/program_settings.h"
#include "desktop/app/user_prompts.h"
#include "desktop/ui/base/ui_environment.h"

namespace quillet::ui {

class QtUserPrompts final : public UserPrompts {
 public:
  // `loginCounter` is handed to CMasterPassword, which then advances "numLoginShown" each time it
  // is shown. The core's AskMasterPassword counts already when its context carries the program
  // settings (ApplicationCore::Context does): prompts used with such a context take none, so
  // that each login dialog is counted once.
  explicit QtUserPrompts(const UiEnvironment& env, QWidget* parent = nullptr,
                         ProgramSettings* loginCounter = nullptr);

  // The window the boxes and dialogs belong to (the main frame once it exists).
  void SetParent(QWidget* parent) { parent_ = parent; }
  QWidget* parent() const { return parent_; }

  // CImagePath, the dialog that asks for a moved image's new location; without one a file
  // chooser asks.
  using ImageLocationChooser = std::function<std::optional<std::string>(QWidget* parent, const std::string& initial)>;
  void SetImageLocationChooser(ImageLocationChooser chooser) { imageLocation_ = std::move(chooser); }

  void ShowMessage(const Message& message) override;
  bool AskYesNo(const Message& question) override;
  std::optional<PasswordEntry> AskPassword(PasswordDialog dialog) override;
  std::optional<std::string> ChoosePath(PathDialog dialog, const std::string& initial) override;

 private:
  const UiEnvironment& env_;
  QPointer<QWidget> parent_;
  ProgramSettings* loginCounter_;
  ImageLocationChooser imageLocation_;
};

}  // namespace quillet::ui
