// What the dialog tests share: an English environment, message boxes answered and recorded
// instead of shown, a fake driver and service in a machine root of the test's own, and a
// context for the core's flows over them.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <functional>
#include <vector>

#include "desktop/app/core_context.h"
#include "desktop/ui/base/message_box.h"
#include "tests/support/fake_vault_backend.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_english.h"

namespace quillet::test {

class DialogTest : public ::testing::Test {
 protected:
  DialogTest() {
    previousHook_ = ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& request) {
      boxes.push_back(request);
      return true;
    });
    backend.databaseExists = true;
    backend.master = u"master1";
  }
  ~DialogTest() override { ui::SetMessageBoxHook(std::move(previousHook_)); }

  // The texts of the boxes shown so far.
  std::vector<QString> BoxTexts() const {
    std::vector<QString> texts;
    for (const auto& box : boxes) texts.push_back(box.text);
    return texts;
  }
  QString Text(uint32_t id) const { return english.env.Text(id); }
  // Runs the event loop until `done` holds (a job's end reaches the dialog through it).
  static bool WaitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10000); }

  MachineRootScope root;
  EnglishUi english;
  FakeVaultBackend backend;
  ScriptedPrompts corePrompts;
  LoginState login;
  CoreContext context{backend, corePrompts, login, VaultCatalogue(), 0, nullptr};
  std::vector<ui::MessageBoxRequest> boxes;

 private:
  ui::MessageBoxHook previousHook_;
};

}  // namespace quillet::test
