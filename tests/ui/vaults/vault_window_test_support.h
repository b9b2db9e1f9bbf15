// What the vault window tests share: an English environment, message boxes answered from a
// script and recorded instead of shown, modal dialogs answered once they are up, and a context
// over a fake driver and service in a machine root of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <vector>

#include "desktop/app/core_context.h"
#include "desktop/ui/base/message_box.h"
#include "tests/support/fake_vault_backend.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_english.h"

namespace quillet::test {

// Message boxes: each is recorded; a Yes/No box takes the next scripted answer (No when the
// script is used up), an OK box is simply closed.
class BoxRecorder {
 public:
  BoxRecorder() {
    previous_ = ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& request) {
      boxes.push_back(request);
      if (!request.yesNo) return true;
      if (answers.empty()) return false;
      const bool answer = answers.front();
      answers.pop_front();
      return answer;
    });
  }
  ~BoxRecorder() { ui::SetMessageBoxHook(std::move(previous_)); }

  std::vector<QString> Texts() const {
    std::vector<QString> texts;
    for (const auto& box : boxes) texts.push_back(box.text);
    return texts;
  }

  std::vector<ui::MessageBoxRequest> boxes;
  std::deque<bool> answers;

 private:
  ui::MessageBoxHook previous_;
};

// Answers the modal dialogs of type T as they come up, one answer each, in order; answers left
// over when the test ends are dropped.
template <typename T>
class ModalAnswers {
 public:
  using Answer = std::function<void(T*)>;
  explicit ModalAnswers(std::vector<Answer> answers) : answers_(answers.begin(), answers.end()) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
      if (dialog == nullptr || !dialog->isVisible() || answers_.empty()) return;
      Answer answer = std::move(answers_.front());
      answers_.pop_front();
      ++answered;
      answer(dialog);
    });
    timer_.start();
  }
  int answered = 0;

 private:
  std::deque<Answer> answers_;
  QTimer timer_;
};

class VaultWindowTest : public ::testing::Test {
 protected:
  VaultWindowTest() {
    backend.databaseExists = true;
    backend.master = u"master1";
    login.masterPassword = u"master1";
    login.confirmed = true;
  }

  QString Text(uint32_t id) const { return english.env.Text(id); }
  // Runs the event loop until `done` holds (a job's end reaches the windows through it).
  static bool WaitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 15000); }

  MachineRootScope root;
  EnglishUi english;
  FakeVaultBackend backend;
  ScriptedPrompts corePrompts;  // unused by the windows, which answer with their own boxes
  LoginState login;
  CoreContext context{backend, corePrompts, login, VaultCatalogue(), 0, nullptr};
  BoxRecorder boxes;
};

}  // namespace quillet::test
