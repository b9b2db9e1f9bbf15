// The main frame against the real driver stand-in and service: a vault mounted with the frame's
// window handle and locked by the driver's idle time-out is heard of through the frame's endpoint.
// Needs root and /dev/fuse; skipped elsewhere.
#include <QSignalSpy>

#include "common/text.h"
#include "desktop/app/settings_store.h"
#include "desktop/ui/frame/main_frame.h"
#include "desktop/ui/frame/main_panel.h"
#include "platform/file.h"
#include "tests/support/running_system.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/ui_english.h"
#include "tests/ui/frame/frame_fixture.h"

namespace quillet::ui {
namespace {

class RunningFrame : public test::RunningSystemTest {};

TEST_F(RunningFrame, IdleLockedVaultIsHeardThroughTheWindowEndpoint) {
  if (!Ready()) return;
  constexpr const char16_t* kMaster = u"the master password";
  SystemVaultBackend backend;
  test::ScriptedPrompts prompts;
  test::EnglishUi english;
  SettingsStore settings;
  ASSERT_EQ(backend.CreatePasswordDb(kMaster), 0u) << system_->Logs();
  const std::string folder = system_->root() + "/vaults";
  ASSERT_EQ(platform::CreateDirectories(folder), 0u);
  const std::u16string image = Utf8ToUtf16(folder + "/idle.cfx");
  const DriveLetter letter(u'K');
  std::u16string id;
  ASSERT_EQ(backend.Create(letter, image, u"", kMaster, 16, 8, 0, &id, 0), 0u) << system_->Logs();
  ASSERT_EQ(backend.Unmount(letter), 0u);

  CMainFrame frame(FrameContext{.env = english.env,
                                .application = nullptr,
                                .backend = backend,
                                .prompts = prompts,
                                .settings = settings,
                                .catalogue = VaultCatalogue(system_->root() + "/Params.dat"),
                                .programFolder = system_->programDir()});
  ASSERT_NE(frame.windowHandle(), 0u);
  QSignalSpy heard(&frame, &CMainFrame::vaultUnmounted);
  ASSERT_EQ(backend.Mount(letter, image, kMaster, id, frame.windowHandle()), 0u) << system_->Logs();
  ASSERT_TRUE(backend.IsVaultDrive(letter));

  ASSERT_EQ(backend.SetIdleTime(1), 0u);
  const bool arrived = heard.wait(15000);
  backend.SetIdleTime(0);
  ASSERT_TRUE(arrived) << system_->Logs();
  ASSERT_EQ(heard.count(), 1);
  EXPECT_EQ(heard[0][0].value<QChar>(), QChar('K'));
  // The message may come a moment before the letter's link is gone.
  EXPECT_TRUE(test::WaitUntil([&] { return !backend.IsVaultDrive(letter); }));
}

}  // namespace
}  // namespace quillet::ui
