// Forget, Delete vault, Lock all and the vault listing, against a scripted user and an in-memory
// service.
#include "desktop/vaults/vault_lifecycle.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "platform/error.h"
#include "platform/file.h"
#include "tests/support/fake_vault_backend.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

// Like the access fixture, except the login is already confirmed, so DeleteVault does not ask for
// the master password unless a test resets it.
class VaultLifecycle : public ::testing::Test {
 protected:
  VaultLifecycle() {
    backend_.databaseExists = true;
    backend_.master = u"master-1";
    login_.masterPassword = u"master-1";
    login_.confirmed = true;
  }
  CoreContext Context() { return CoreContext{backend_, prompts_, login_, VaultCatalogue(), 0, nullptr}; }
  // An unlocked vault is marked in use and mounted directly in the fake backend, so no Mount call
  // is recorded.
  CatalogueEntry AddVault(char letter, bool unlocked) {
    const std::string path = root_.root() + "/" + letter + ".cfx";
    CatalogueEntry entry{backend_.AddImage(path), Utf8ToUtf16(std::string(1, letter) + ":\\"), 10, u"12345",
                         Utf8ToUtf16(path), u"AES"};
    EXPECT_TRUE(VaultCatalogue().Add(entry));
    if (unlocked) {
      backend_.drivesInUse.insert(char16_t(letter));
      backend_.mountedImages[char16_t(letter)] = path;
    }
    return entry;
  }

  test::MachineRootScope root_;
  test::FakeVaultBackend backend_;
  test::ScriptedPrompts prompts_;
  LoginState login_;
};

TEST_F(VaultLifecycle, DeleteLocksForgetsUncataloguesAndRemovesTheImageOnlyAfterTwoYeses) {
  const CatalogueEntry e = AddVault('E', /*unlocked=*/true);
  const CatalogueEntry f = AddVault('F', /*unlocked=*/false);
  CoreContext context = Context();

  // Either No keeps everything.
  for (const std::deque<bool>& answers : {std::deque<bool>{false}, std::deque<bool>{true, false}}) {
    prompts_.yesNo = answers;
    EXPECT_EQ(DeleteVault(context, u'E'), DeleteVaultOutcome::Declined);
  }
  // The first round asked once and the second asked twice. The last two questions are the vault
  // confirmation and then the all-data confirmation.
  EXPECT_EQ(prompts_.questions.size(), 3u);
  EXPECT_EQ(prompts_.questions[1].id, kConfirmDeleteVault);
  EXPECT_EQ(prompts_.questions[2].id, kConfirmDeleteAllData);
  EXPECT_EQ(VaultCatalogue().LoadAll().size(), 2u);
  // Declining leaves both entries in place and E still a vault drive.
  EXPECT_TRUE(backend_.IsVaultDrive(u'E'));

  // A vault that will not lock is not deleted.
  prompts_.yesNo = {true, true};
  // The Unmount is refused, so the delete stops at LockFailed and the image is still present.
  backend_.failures["Unmount"] = {platform::ERROR_ACCESS_DENIED};
  EXPECT_EQ(DeleteVault(context, u'E'), DeleteVaultOutcome::LockFailed);
  EXPECT_EQ(prompts_.messages.back(), Message::FromError(platform::ERROR_ACCESS_DENIED));
  EXPECT_TRUE(platform::FileExists(Utf16ToUtf8(e.realPath)));

  prompts_.yesNo = {true, true};
  // The retry locks E, forgets its id in the backend, deletes the image and removes the entry,
  // leaving only F.
  EXPECT_EQ(DeleteVault(context, u'E'), DeleteVaultOutcome::Deleted);
  EXPECT_FALSE(backend_.DriveInUse(u'E'));
  EXPECT_TRUE(backend_.forgotten.count(e.driveGuid));
  EXPECT_FALSE(platform::FileExists(Utf16ToUtf8(e.realPath)));
  EXPECT_EQ(VaultCatalogue().LoadAll(), std::vector<CatalogueEntry>{f});

  // A locked vault is deleted without an unmount; a letter the catalogue lacks changes nothing.
  backend_.calls.clear();
  prompts_.yesNo = {true, true, true, true};
  EXPECT_EQ(DeleteVault(context, u'F'), DeleteVaultOutcome::Deleted);
  // F is already locked, so Forget is the only backend call; its image and entry go without any
  // Unmount.
  EXPECT_EQ(backend_.calls, std::vector<std::string>{"Forget " + Utf16ToUtf8(f.driveGuid) + " master=master-1"});
  // Q has no catalogue entry, which gives NoSuchVault.
  EXPECT_EQ(DeleteVault(context, u'Q'), DeleteVaultOutcome::NoSuchVault);
  EXPECT_TRUE(VaultCatalogue().LoadAll().empty());
}

TEST_F(VaultLifecycle, DeleteAsksTheMasterPasswordFirstWhenNotYetConfirmed) {
  AddVault('E', false);
  // An empty LoginState is not confirmed, so DeleteVault first asks for the master password.
  login_ = LoginState{};
  CoreContext context = Context();
  prompts_.Enter(u"wrong");
  // A wrong entry stops the delete before either confirmation is asked.
  EXPECT_EQ(DeleteVault(context, u'E'), DeleteVaultOutcome::Declined);
  EXPECT_TRUE(prompts_.questions.empty()) << "no question before the gate passes";
  prompts_.Enter(u"master-1");
  prompts_.yesNo = {true, true};
  EXPECT_EQ(DeleteVault(context, u'E'), DeleteVaultOutcome::Deleted);
}

TEST_F(VaultLifecycle, ForgetTakesTheVaultOutOfTheDatabaseOnce) {
  const CatalogueEntry e = AddVault('E', false);
  CoreContext context = Context();
  EXPECT_EQ(ForgetVault(context, e.driveGuid), 0u);
  // A second Forget of the same id fails with ERROR_INVALID_PARAMETER.
  EXPECT_EQ(ForgetVault(context, e.driveGuid), platform::ERROR_INVALID_PARAMETER);
  // Forgotten, the master password no longer opens it.
  EXPECT_NE(backend_.Mount(u'E', e.realPath, u"master-1", e.driveGuid, 0), 0u);
}

TEST_F(VaultLifecycle, LockAllAndTheListingFollowTheDrives) {
  AddVault('E', true);
  AddVault('F', false);
  AddVault('G', true);
  // C is in use but has no catalogue entry, so neither the listing nor LockAllVaults touches it.
  backend_.drivesInUse.insert(u'C');  // a drive that is no vault disk is left alone
  CoreContext context = Context();
  VaultListing listing(backend_, VaultCatalogue());
  std::vector<bool> states;
  for (const VaultRow& row : listing.Refresh()) states.push_back(row.unlocked);
  // The rows follow catalogue order E, F, G and report which drives are in use.
  EXPECT_EQ(states, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(listing.rows()[2].letter, DriveLetter(u'G'));

  // MarkLocked changes only the listing's row; G stays mounted in the backend until LockAllVaults
  // runs.
  listing.MarkLocked(u'G');
  EXPECT_FALSE(listing.rows()[2].unlocked);

  backend_.failures["Unmount"] = {platform::ERROR_ACCESS_DENIED};
  // LockAllVaults returns the letters it locked. The queued failure keeps E mounted, so the first
  // call gives G and the second gives E.
  EXPECT_EQ(LockAllVaults(context), std::vector<DriveLetter>{u'G'});
  EXPECT_TRUE(prompts_.messages.empty()) << "results are not reported";
  EXPECT_EQ(LockAllVaults(context), std::vector<DriveLetter>{u'E'});
  EXPECT_TRUE(backend_.DriveInUse(u'C'));
  // A new Refresh reads the backend again and shows every vault locked.
  for (const VaultRow& row : listing.Refresh()) EXPECT_FALSE(row.unlocked);
}

}  // namespace
}  // namespace quillet
