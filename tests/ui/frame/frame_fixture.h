// A main frame over an in-memory driver and service, in a machine root and a program folder of
// the test's own, with every message box answered by script and recorded.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>

#include "desktop/app/settings_store.h"
#include "desktop/ui/base/message_box.h"
#include "desktop/ui/frame/main_frame.h"
#include "tests/support/fake_vault_backend.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_english.h"

namespace quillet::test {

// Runs the event loop until `done` holds or `ms` have passed.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
  // The predicate is checked before any events are pumped, so a condition that already holds
  // returns true at once.
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    // Gives up and returns false once more than `ms` milliseconds have passed without `done`
    // holding.
    if (timer.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // A short wait between rounds of events keeps the loop from spinning the processor while it
    // waits.
    QTest::qWait(5);
  }
  return true;
}

class FrameFixture : public ::testing::Test {
 protected:
  FrameFixture() {
    // The caller's program folder variable is saved so the destructor can restore it.
    if (const char* saved = std::getenv("QUILLET_PROGRAM_DIR")) savedProgramDir_ = saved;
    setenv("QUILLET_PROGRAM_DIR", programs_.path().c_str(), 1);
    // The hook records every request before answering it, so tests see boxes that got no scripted
    // answer too.
    previousHook_ = ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& request) {
      boxes.push_back(request);
      if (answers.empty()) return false;
      const bool answer = answers.front();
      answers.pop_front();
      return answer;
    });
  }
  ~FrameFixture() override {
    // The frame is destroyed first, while this fixture's hook and program folder are still in
    // place. Any box shown during teardown is then recorded here.
    frame_.reset();
    ui::SetMessageBoxHook(std::move(previousHook_));
    if (savedProgramDir_.empty()) {
      unsetenv("QUILLET_PROGRAM_DIR");
    } else {
      setenv("QUILLET_PROGRAM_DIR", savedProgramDir_.c_str(), 1);
    }
  }

  // confirmOnClose is passed as a pointer and tray availability as a lambda over the field, not as
  // copied values. The catalogue path is the same Params.dat that tests write vaults into.
  ui::FrameContext Context() {
    return ui::FrameContext{.env = english.env,
                            .application = application,
                            .backend = backend,
                            .prompts = prompts,
                            .settings = settings,
                            .catalogue = VaultCatalogue(root_.root() + "/Params.dat"),
                            .programFolder = programs_.path(),
                            .confirmOnClose = &confirmOnClose,
                            .profile = nullptr,
                            .trayAvailable = [this] { return trayAvailable; }};
  }
  // Each call replaces the stored frame, destroying the one made before.
  ui::CMainFrame& MakeFrame() {
    frame_ = std::make_unique<ui::CMainFrame>(Context());
    return *frame_;
  }
  ui::CMainFrame& frame() { return *frame_; }
  const std::string& programFolder() const { return programs_.path(); }
  const std::string& root() const { return root_.root(); }

  MachineRootScope root_;
  TempDir programs_;
  EnglishUi english;
  FakeVaultBackend backend;
  ScriptedPrompts prompts;
  SettingsStore settings;
  ui::CCmdTarget* application = nullptr;
  bool confirmOnClose = true;
  bool trayAvailable = false;
  // The boxes shown, and the answers given in order (an exhausted queue answers No).
  std::vector<ui::MessageBoxRequest> boxes;
  std::deque<bool> answers;

 private:
  std::string savedProgramDir_;
  ui::MessageBoxHook previousHook_;
  std::unique_ptr<ui::CMainFrame> frame_;
};

}  // namespace quillet::test
