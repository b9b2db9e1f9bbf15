// The program's UserPrompts for code that may run on any thread (the start's service checks, the
// login): a call from the GUI thread goes straight to the dialogs; a call from a worker is carried
// to the GUI thread and the worker waits for the answer.
#pragma once

#include "desktop/app/user_prompts.h"

namespace quillet::ui {

class GuiThreadPrompts final : public UserPrompts {
 public:
  GuiThreadPrompts() = default;
  // The GUI's own prompts; set before the first call.
  void SetTarget(UserPrompts* gui) { gui_ = gui; }

  void ShowMessage(const Message& message) override;
  bool AskYesNo(const Message& question) override;
  std::optional<PasswordEntry> AskPassword(PasswordDialog dialog) override;
  std::optional<std::string> ChoosePath(PathDialog dialog, const std::string& initial) override;

 private:
  UserPrompts* gui_ = nullptr;
};

}  // namespace quillet::ui
