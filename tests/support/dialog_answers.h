// Answers the program's modal dialogs in the order they come up, as a user would: each answer is
// handed the dialog that is active. For window tests and the screenshot tool.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>

#include "desktop/ui/base/language_dialog.h"

namespace quillet::test {

class DialogAnswers {
 public:
  DialogAnswers() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (dialog == nullptr || dialog == last_ || answers_.empty()) return;
      last_ = dialog;
      auto answer = std::move(answers_.front());
      answers_.pop_front();
      answer(dialog);
    });
    timer_.start(30);
  }
  void Then(std::function<void(QWidget*)> answer) { answers_.push_back(std::move(answer)); }
  bool AllGiven() const { return answers_.empty(); }

 private:
  QTimer timer_;
  std::deque<std::function<void(QWidget*)>> answers_;
  // A dialog that is gone may have its successor at the same address: compare live dialogs only.
  QPointer<QWidget> last_;
};

// Runs the event loop until `done` holds or `ms` have passed.
inline bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// Types into the edit with control id `id`; false when there is none.
inline bool Type(QWidget* dialog, uint32_t id, const QString& text) {
  auto* edit = qobject_cast<QLineEdit*>(ui::FindControl(dialog, id));
  if (edit == nullptr) return false;
  edit->setText(text);
  return true;
}

// Clicks the button with control id `id`; false when there is none.
inline bool Press(QWidget* dialog, uint32_t id) {
  auto* button = qobject_cast<QAbstractButton*>(ui::FindControl(dialog, id));
  if (button == nullptr) return false;
  button->click();
  return true;
}

}  // namespace quillet::test
