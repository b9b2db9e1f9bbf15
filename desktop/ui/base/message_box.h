// The program's message boxes: a message names its caption by role (Question, Error, Information,
// Warning) and its icon; the words come from the active language.
//
// Tests answer boxes through a hook instead of a modal window: with a hook set, every box is
// handed to it (caption, text, icon, buttons) and its answer is taken as the user's.
#pragma once

#include <QString>
#include <functional>

#include "desktop/app/user_prompts.h"
#include "desktop/ui/base/ui_environment.h"

class QWidget;

namespace quillet::ui {

struct MessageBoxRequest {
  QString caption;
  QString text;
  MessageIcon icon = MessageIcon::Information;
  bool yesNo = false;      // Yes and No buttons, else OK
  bool defaultNo = false;  // No is the default button
};

// A hook returns true for Yes (or OK).
using MessageBoxHook = std::function<bool(const MessageBoxRequest&)>;
// Sets the hook (an empty one restores real boxes); returns the previous one.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

MessageBoxRequest MessageRequest(const UiEnvironment& env, const Message& message);

// OK box.
void ShowMessageBox(QWidget* parent, const UiEnvironment& env, const Message& message);
// Yes/No box; true for Yes.
bool AskYesNoBox(QWidget* parent, const UiEnvironment& env, const Message& question, bool defaultNo = false);
// The box itself, with the texts already chosen.
bool RunMessageBox(QWidget* parent, const MessageBoxRequest& request);

}  // namespace quillet::ui
