// The vault lifecycle against the real driver stand-in and service: the wizard's vault formatted,
// labelled, locked and unlocked again; the relocation loop with the statuses the real service
// gives for a missing image and a missing folder. Needs root and /dev/fuse; skipped elsewhere.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/text.h"
#include "desktop/app/login.h"
#include "desktop/vaults/drive_letters.h"
#include "desktop/vaults/image_relocation.h"
#include "desktop/vaults/new_vault_wizard.h"
#include "desktop/vaults/vault_access.h"
#include "platform/file.h"
#include "platform/format_volume.h"
#include "platform/paths.h"
#include "platform/volume.h"
#include "tests/support/running_system.h"
#include "tests/support/scripted_prompts.h"

namespace quillet {
namespace {

// Each test runs against the base fixture's running system. It gets a password database made for
// kMaster and a login that already holds that password and is marked confirmed.
class RunningVaults : public test::RunningSystemTest {
 protected:
  void SetUp() override {
    RunningSystemTest::SetUp();
    // Without a ready system nothing below runs, so no database is created and the login stays
    // empty.
    if (!Ready()) return;
    // The database holds kMaster, which is what later lets UnlockVault open a vault with the
    // master password.
    ASSERT_EQ(backend_.CreatePasswordDb(kMaster), 0u) << system_->Logs();
    login_.masterPassword = kMaster;
    login_.confirmed = true;
  }

  // Builds a fresh CoreContext over the fixture's backend, prompts and login on each call. The
  // vault access tests pass 0x9001 in this place and see it reach the backend as window=36865.
  CoreContext Context() { return CoreContext{backend_, prompts_, login_, VaultCatalogue(), 0, nullptr}; }
  std::string Drive(DriveLetter letter) const { return letter.NativeRoot(); }

  static constexpr const char16_t* kMaster = u"the master password";
  SystemVaultBackend backend_;
  test::ScriptedPrompts prompts_;
  LoginState login_;
};

TEST_F(RunningVaults, WizardVaultIsFormattedLabelledAndOpensAgain) {
  SettingsStore settings;
  settings.SetDefaultVaultPath(system_->root() + "/vaults");
  CoreContext context = Context();
  NewVaultWizard wizard(context, settings);
  NewVaultFields fields;
  fields.driveLetter = wizard.DriveLetters().front();
  fields.imagePath = wizard.DefaultImagePath();
  fields.password = fields.confirmation = u"vault own password";
  fields.sizeText = "16";
  ASSERT_FALSE(wizard.LoadMethods().empty()) << system_->Logs();
  fields.methodIndex = 0;
  // The method's default key length times 8 is the text typed into the field, so a default of 32
  // becomes "256".
  fields.keyLengthText = std::to_string(wizard.methods()[0].DefaultKeyLength * 8);
  // The first three Next calls only move between pages; the fourth, below, is the one that starts
  // creating.
  for (int page = 0; page < 3; ++page) ASSERT_EQ(wizard.Next(fields), NewVaultWizard::Step::Moved);

  ASSERT_EQ(wizard.Next(fields), NewVaultWizard::Step::Creating) << prompts_.messages.size() << system_->Logs();
  QueueDispatcher gui;
  FormatProgressBar bar(nullptr);
  RunJob(gui, prompts_, bar, wizard.CreateJob());
  ASSERT_EQ(wizard.Created(), NewVaultWizard::Step::Closed);
  // The streamed message is evaluated only when the assertion fails, so messages[0] is read only
  // when a message exists.
  ASSERT_TRUE(prompts_.messages.empty()) << MessageText(prompts_.messages[0], LanguageStrings());

  const DriveLetter letter = *fields.driveLetter;
  ASSERT_TRUE(platform::IsMountPoint(Drive(letter)));
  std::string label;
  EXPECT_EQ(platform::GetVolumeLabel(letter.Root(), &label), 0u);
  // The first vault the wizard makes is expected to carry the label Vault1.
  EXPECT_EQ(label, "Vault1");
  const auto catalogue = VaultCatalogue().LoadAll();
  ASSERT_EQ(catalogue.size(), 1u);
  EXPECT_EQ(catalogue[0].driveGuid, wizard.vaultId());
  EXPECT_EQ(catalogue[0].realPath, Utf8ToUtf16(fields.imagePath));
  EXPECT_EQ(catalogue[0].encryption, u"AES");

  // This file is written through the mounted drive; reading it back after the lock and unlock
  // shows the same image was opened again.
  test::WriteFileText(Drive(letter) + "/kept.txt", "kept in the vault");
  ASSERT_EQ(LockVault(context, letter), 0u);
  EXPECT_FALSE(backend_.DriveInUse(letter));
  // With the only vault locked, no catalogue letter counts as unlocked.
  EXPECT_EQ(UnlockedVaultLetters(catalogue, backend_), std::vector<DriveLetter>{});
  // The master password opens it through the password database.
  ASSERT_EQ(UnlockVault(context, letter, kMaster), 0u);
  EXPECT_EQ(test::ReadFileText(Drive(letter) + "/kept.txt"), "kept in the vault");
  EXPECT_TRUE(prompts_.messages.empty());
}

TEST_F(RunningVaults, LoginRelocatesAMovedImageAfterTwoWrongPaths) {
  CoreContext context = Context();
  const std::string folder = system_->root() + "/vaults";
  ASSERT_EQ(platform::CreateDirectories(folder), 0u);
  std::vector<CatalogueEntry> made;
  // Each vault is created, catalogued and unmounted again, so both start locked with their images
  // in the same folder.
  for (const DriveLetter letter : {DriveLetter(u'M'), DriveLetter(u'N')}) {
    const std::string path = folder + "/" + letter.ascii() + ".cfx";
    std::u16string id;
    ASSERT_EQ(backend_.Create(letter, Utf8ToUtf16(path), u"", kMaster, 16, 8, 0, &id, 0), 0u) << system_->Logs();
    made.push_back({id, letter.Root16(), 8, u"12345", Utf8ToUtf16(path), u"AES"});
    ASSERT_TRUE(context.catalogue.Add(made.back()));
    ASSERT_EQ(backend_.Unmount(letter), 0u);
  }
  const std::string moved = system_->root() + "/elsewhere/M.cfx";
  ASSERT_EQ(platform::CreateDirectories(system_->root() + "/elsewhere"), 0u);
  // Moving M's image away leaves its catalogue path pointing at nothing, which makes the unlock at
  // login fail for M.
  ASSERT_EQ(platform::RenameFile(Utf16ToUtf8(made[0].realPath), moved), 0u);

  prompts_.yesNo = {true, true, true};
  // The three answers trace the loop: a missing file in an existing folder, then a path in a
  // folder that does not exist, then the moved image. Only the third opens.
  prompts_.paths = {folder + "/not-there.cfx", system_->root() + "/no-such-folder/M.cfx", moved};
  LoginState fresh;
  fresh.masterPassword = kMaster;
  // A fresh login that was never confirmed, holding only the master password.
  CoreContext login{backend_, prompts_, fresh, VaultCatalogue(), 0, nullptr};
  const LoginUnlockResult result = LoginUnlock(login, RelocationHandler(login));
  EXPECT_TRUE(result.succeeded);
  ASSERT_EQ(result.vaults.size(), 2u);
  EXPECT_EQ(result.vaults[0].status, 123u);  // the service found no image file
  EXPECT_TRUE(result.vaults[0].unlocked);
  EXPECT_TRUE(result.vaults[1].unlocked);
  // One question is asked for each of the three paths tried.
  EXPECT_EQ(prompts_.questions.size(), 3u);
  EXPECT_TRUE(prompts_.messages.empty());
  EXPECT_TRUE(backend_.DriveInUse(u'M'));
  EXPECT_TRUE(backend_.DriveInUse(u'N'));

  CatalogueEntry relocated = made[0];
  relocated.realPath = Utf8ToUtf16(moved);
  // N keeps its entry unchanged, while M's entry, now carrying the new path, comes after it.
  EXPECT_EQ(VaultCatalogue().LoadAll(), (std::vector<CatalogueEntry>{made[1], relocated}));
}

}  // namespace
}  // namespace quillet
