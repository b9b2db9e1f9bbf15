/*
 * Turns a Message into a caption, text and icon through the UiEnvironment. It then shows the
 * message as a modal QMessageBox, or, when a hook is set, hands the request to the hook and
 * returns its answer.
 */
#include "desktop/ui/base/message_box.h"

#include <QMessageBox>

#include "desktop/ui/base/accessibility.h"

namespace quillet::ui {

namespace {

MessageBoxHook& Hook() {
  // One process-wide hook, held in a function-local static and empty until SetMessageBoxHook sets
  // one.
  static MessageBoxHook hook;
  return hook;
}

QMessageBox::Icon ToQt(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::Warning: return QMessageBox::Warning;
  }
  // Reached only for a value outside the four enumerators.
  return QMessageBox::NoIcon;
}

}  // namespace

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
  // Moving the stored hook out first lets the caller restore it later by passing the returned
  // value back.
  MessageBoxHook previous = std::move(Hook());
  Hook() = std::move(hook);
  return previous;
}

MessageBoxRequest MessageRequest(const UiEnvironment& env, const Message& message) {
  MessageBoxRequest request;
  request.caption = env.Caption(message.caption);
  request.text = ToQ(MessageText(message, env.strings()));
  request.icon = message.icon;
  return request;
}

bool RunMessageBox(QWidget* parent, const MessageBoxRequest& request) {
  if (Hook()) return Hook()(request);
  QMessageBox box(ToQt(request.icon), request.caption, request.text,
                  request.yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, parent);
  if (request.yesNo) box.setDefaultButton(request.defaultNo ? QMessageBox::No : QMessageBox::Yes);
  box.setAccessibleName(request.caption);
  box.setAccessibleDescription(request.text);
  NameControls(&box);
  int answer = box.exec();
  // Any answer other than Yes or OK, such as No, gives false.
  return answer == QMessageBox::Yes || answer == QMessageBox::Ok;
}

void ShowMessageBox(QWidget* parent, const UiEnvironment& env, const Message& message) {
  RunMessageBox(parent, MessageRequest(env, message));
}

bool AskYesNoBox(QWidget* parent, const UiEnvironment& env, const Message& question, bool defaultNo) {
  MessageBoxRequest request = MessageRequest(env, question);
  request.yesNo = true;
  request.defaultNo = defaultNo;
  return RunMessageBox(parent, request);
}

}  // namespace quillet::ui
