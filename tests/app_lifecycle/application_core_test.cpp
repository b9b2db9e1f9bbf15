// The non-window part of the application object: construction with its single-instance lock and
// the auto-lock time-out, the driver and service checks, the installer's values.
#include <gtest/gtest.h>

#include <cstdlib>

#include "desktop/app/application_core.h"
#include "platform/registry.h"
#include "tests/support/fake_vault_backend.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

class ApplicationCoreTest : public ::testing::Test {
 protected:
  // The program folder comes from QUILLET_PROGRAM_DIR. Each test points it at an empty temporary
  // folder and unsets it afterwards.
  ApplicationCoreTest() { ::setenv("QUILLET_PROGRAM_DIR", programs_.path().c_str(), 1); }
  ~ApplicationCoreTest() override { ::unsetenv("QUILLET_PROGRAM_DIR"); }

  test::MachineRootScope root_;
  test::TempDir programs_;  // no branding or language module in it
  test::FakeVaultBackend backend_;
  test::ScriptedPrompts prompts_;
};

TEST_F(ApplicationCoreTest, SecondCopyIsTurnedAwayUntilTheFirstExits) {
  // Ten minutes, stored as text, reaches the backend as a 600-second idle time during
  // construction.
  SettingsStore().SetLockAfterMin("10");
  ApplicationCore first(backend_, prompts_);
  ASSERT_TRUE(first.Construct());
  // No ArtPack module: the early error, and the program goes on in English.
  ASSERT_EQ(prompts_.messages.size(), 1u);
  EXPECT_EQ(prompts_.messages[0],
            Message::FromText("Error, could not load resource files", CaptionRole::EarlyError, MessageIcon::Error));
  // Without the language module, the strings and captions fall back to built-in English.
  EXPECT_EQ(first.strings().Text(2115), "Application is already started");
  EXPECT_EQ(first.captions().information, " - Information");
  EXPECT_EQ(backend_.idleTime, 600u);

  test::ScriptedPrompts secondPrompts;
  // The second core shares the backend while the first still holds the single-instance lock, so it
  // is refused; the refusal, string 2115 as information, is the second of its two messages.
  ApplicationCore second(backend_, secondPrompts);
  EXPECT_FALSE(second.Construct());
  ASSERT_EQ(secondPrompts.messages.size(), 2u);
  EXPECT_EQ(secondPrompts.messages[1],
            Message::FromString(2115, CaptionRole::Information, MessageIcon::Information));

  // Exit releases the lock, so a third construction succeeds.
  first.Exit();
  test::ScriptedPrompts thirdPrompts;
  ApplicationCore third(backend_, thirdPrompts);
  EXPECT_TRUE(third.Construct());
}

TEST_F(ApplicationCoreTest, ServiceCheckFailureShowsTheStartersMessage) {
  ApplicationCore core(backend_, prompts_);
  ASSERT_TRUE(core.Construct());
  prompts_.messages.clear();
  // The starter callback fills in the message text and returns false; CheckServices shows that
  // text with the early-error caption and fails.
  EXPECT_FALSE(core.CheckServices([](std::string* message) {
    *message = "Error, could not start CxService. Please reboot your computer.  If the problem persists, please re-install.";
    return false;
  }));
  ASSERT_EQ(prompts_.messages.size(), 1u);
  EXPECT_EQ(prompts_.messages[0].caption, CaptionRole::EarlyError);
  // MessageText renders the message against the loaded strings; only its first 32 characters are
  // compared.
  EXPECT_EQ(MessageText(prompts_.messages[0], core.strings()).substr(0, 32), "Error, could not start CxService");
}

TEST_F(ApplicationCoreTest, InstallersValuesAreReadAfterTheChecks) {
  // The installer's values go under the settings key in the machine hive, inside the temporary
  // root.
  platform::RegistryKey key(platform::Hive::LocalMachine, SettingsStore::kKeyPath);
  ASSERT_EQ(key.Create(), 0u);
  ASSERT_EQ(key.SetString("version", "3.2.1"), 0u);
  ASSERT_EQ(key.SetString("installPath", "/opt/quillet"), 0u);
  ApplicationCore core(backend_, prompts_);
  ASSERT_TRUE(core.Construct());
  // The installation values are read by CheckServices once its checks pass, not by Construct.
  EXPECT_TRUE(core.CheckServices([](std::string*) { return true; }));
  EXPECT_EQ(core.installation().version, "3.2.1");
  EXPECT_EQ(core.installation().installPath, "/opt/quillet");
  // The help file path is the install path joined with the help file's name.
  EXPECT_EQ(core.installation().helpFilePath, "/opt/quillet/Quillet.html");
}

TEST_F(ApplicationCoreTest, DriverThatCannotStartIsReportedAsTheProgramWordsIt) {
  // The program folder holds no cxdiskd: registering and starting the driver fails.
  ApplicationCore core(backend_, prompts_);
  ASSERT_TRUE(core.Construct());
  prompts_.messages.clear();
  // The default check starts the driver from the program folder. With no driver there, it fails
  // with the driver's own message and the Error caption.
  EXPECT_FALSE(core.CheckServices());
  ASSERT_EQ(prompts_.messages.size(), 1u);
  EXPECT_EQ(prompts_.messages[0].text,
            "Error, could not start CxDiskDriver. Please reboot your computer.  If the problem persists, "
            "please re-install.");
  EXPECT_EQ(CaptionText(prompts_.messages[0].caption, core.captions()), "Error");
}

}  // namespace
}  // namespace quillet
