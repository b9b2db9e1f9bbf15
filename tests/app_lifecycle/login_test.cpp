// The login at program start and its unlock of the catalogue, against a scripted user and an
// in-memory driver and service.
#include <gtest/gtest.h>

#include "common/status.h"
#include "common/text.h"
#include "desktop/app/login.h"
#include "platform/file.h"
#include "tests/support/fake_vault_backend.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

class Login : public ::testing::Test {
 protected:
  // Points the fake's database file at the path the login checks, so a database the fake creates
  // appears where the login looks for it.
  Login() { backend_.databaseFile = DatabasePath(); }

  std::string DatabasePath() const { return root_.root() + "/program/cxpdb.dat"; }
  // Each context gets a fresh VaultCatalogue over the same root, window id 0x5001 (20481, as seen
  // in the Mount call) and no program settings.
  CoreContext Context() { return CoreContext{backend_, prompts_, login_, VaultCatalogue(), 0x5001, nullptr}; }
  // Clearing the call log after creating the database leaves only the login's own calls for tests
  // to check.
  void HaveDatabase(const std::u16string& master) {
    platform::CreateDirectories(root_.root() + "/program");
    backend_.CreatePasswordDb(master);
    backend_.calls.clear();
  }
  // A vault in the catalogue on `letter`, its image in the database.
  CatalogueEntry AddVault(char letter, const std::string& name, const std::u16string& ownPassword = {}) {
    const std::string path = root_.root() + "/" + name;
    CatalogueEntry entry;
    // The fake gives the image its GUID, which becomes the entry's drive GUID.
    entry.driveGuid = backend_.AddImage(path, ownPassword);
    entry.driveLetter = Utf8ToUtf16(std::string(1, letter) + ":\\");
    entry.realPath = Utf8ToUtf16(path);
    EXPECT_TRUE(VaultCatalogue().Add(entry));
    return entry;
  }
  // A new StartupLogin is built on each call, so state carries over only through login_, prompts_
  // and backend_.
  bool RunLogin(const MissingImageHandler& missing = {}) {
    CoreContext context = Context();
    StartupLogin login(context, DatabasePath());
    return login.Run(missing);
  }

  test::MachineRootScope root_;
  test::FakeVaultBackend backend_;
  test::ScriptedPrompts prompts_;
  LoginState login_;
};

// "short" is refused with 204 and a mismatch with 205; each refusal reopens the create dialog,
// three dialogs in all.
TEST_F(Login, FirstRunCreatesTheMasterPasswordKeepingTheRules) {
  platform::CreateDirectories(root_.root() + "/program");
  prompts_.Enter(u"short", u"short");
  prompts_.Enter(u"secret-1", u"secret-2");
  prompts_.Enter(u"secret-1", u"secret-1");
  EXPECT_TRUE(RunLogin());
  EXPECT_EQ(prompts_.MessageIds(), (std::vector<uint32_t>{204, 205}));
  EXPECT_EQ(prompts_.passwordDialogs, std::vector<PasswordDialog>(3, PasswordDialog::CreateMaster));
  EXPECT_TRUE(platform::FileExists(DatabasePath()));
  EXPECT_EQ(backend_.master, u"secret-1");
  EXPECT_TRUE(login_.confirmed);
  EXPECT_EQ(login_.masterPassword, u"secret-1");
  // The empty catalogue still succeeds: the password was confirmed.
  EXPECT_EQ(backend_.calls, (std::vector<std::string>{"CreatePasswordDb secret-1", "Verify secret-1"}));
}

// Three endings: cancel before any backend call; a database the fake refuses to create, whose
// status is shown as the message; and cancel at the enter-master dialog, which shows nothing.
TEST_F(Login, CancelOrAFailedDatabaseEndsTheProgram) {
  platform::CreateDirectories(root_.root() + "/program");
  prompts_.Cancel();
  EXPECT_FALSE(RunLogin());
  EXPECT_TRUE(backend_.calls.empty());

  // A database the service cannot make is reported, not passed over.
  backend_.failures["CreatePasswordDb"] = {0xC0000022};
  prompts_.Enter(u"secret-1", u"secret-1");
  EXPECT_FALSE(RunLogin());
  ASSERT_EQ(prompts_.messages.size(), 1u);
  EXPECT_EQ(prompts_.messages[0], Message::FromError(0xC0000022));
  EXPECT_FALSE(login_.confirmed);

  HaveDatabase(u"master-1");
  prompts_.messages.clear();
  prompts_.Cancel();
  EXPECT_FALSE(RunLogin());
  EXPECT_EQ(prompts_.passwordDialogs.back(), PasswordDialog::EnterMaster);
  EXPECT_TRUE(prompts_.messages.empty());
}

// With no vaults to open, only Verify judges the password: a wrong one gives string 231 with the
// information caption and an error icon.
TEST_F(Login, EmptyCatalogueSucceedsOnlyWithTheRightPassword) {
  HaveDatabase(u"master-1");
  prompts_.Enter(u"wrong-one");
  EXPECT_FALSE(RunLogin());
  ASSERT_EQ(prompts_.messages.size(), 1u);
  EXPECT_EQ(prompts_.messages[0], Message::FromString(231, CaptionRole::Information, MessageIcon::Error));
  EXPECT_FALSE(login_.confirmed);

  prompts_.messages.clear();
  prompts_.Enter(u"master-1");
  EXPECT_TRUE(RunLogin());
  EXPECT_TRUE(prompts_.messages.empty());
  EXPECT_TRUE(login_.confirmed);
  EXPECT_EQ(login_.masterPassword, u"master-1");
}

// Verify passes but the service is down, so message 257 ends the login before any mount.
TEST_F(Login, ServiceNotRunningEndsTheLogin) {
  HaveDatabase(u"master-1");
  AddVault('E', "e.cfx");
  backend_.serviceRunning = false;
  prompts_.Enter(u"master-1");
  EXPECT_FALSE(RunLogin());
  EXPECT_EQ(prompts_.MessageIds(), std::vector<uint32_t>{257});
  EXPECT_EQ(prompts_.messages[0].icon, MessageIcon::Error);
  // Nothing was mounted after the service was found missing.
  EXPECT_EQ(backend_.calls, std::vector<std::string>{"Verify master-1"});
}

// Vaults mount in catalogue order with the master password. G's image was deleted, so only its
// mount fails, and its status goes to the handler, not to a message.
TEST_F(Login, UnlocksEveryCatalogueVaultInOrder) {
  HaveDatabase(u"master-1");
  const CatalogueEntry e = AddVault('E', "e.cfx");
  const CatalogueEntry f = AddVault('F', "f.cfx");
  AddVault('G', "gone.cfx");
  platform::DeleteFile(root_.root() + "/gone.cfx");
  std::vector<std::pair<uint32_t, std::u16string>> handed;
  prompts_.Enter(u"master-1");
  EXPECT_TRUE(RunLogin([&](uint32_t status, const CatalogueEntry& entry, const std::u16string& master) {
    handed.emplace_back(status, entry.realPath);
    EXPECT_EQ(master, u"master-1");
    return false;
  }));
  EXPECT_EQ(backend_.drivesInUse, (std::set<char16_t>{u'E', u'F'}));
  // The first call is Verify, so index 1 is E's mount, and the window id appears in decimal.
  EXPECT_EQ(backend_.calls[1], "Mount E " + Utf16ToUtf8(e.realPath) + " master=master-1 id=" +
                                   Utf16ToUtf8(e.driveGuid) + " window=20481");
  // Only the failed vault reaches the missing-image handler, with its status.
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].first, 123u);
  EXPECT_TRUE(prompts_.messages.empty());
  (void)f;
}

// The typed text opens E through its own password. That is enough to succeed, but the master stays
// unconfirmed and F stays locked.
TEST_F(Login, AVaultThatOpensWithTheTypedPasswordIsEnoughWithoutConfirmation) {
  HaveDatabase(u"master-1");
  AddVault('E', "e.cfx", u"own-password");
  AddVault('F', "f.cfx");
  prompts_.Enter(u"own-password");
  EXPECT_TRUE(RunLogin());
  EXPECT_FALSE(login_.confirmed);
  EXPECT_EQ(backend_.drivesInUse, std::set<char16_t>{u'E'});
  EXPECT_TRUE(prompts_.messages.empty());
}

// A password that is neither the master nor a vault's own gives 231 and mounts nothing.
TEST_F(Login, NoVaultOpensWithAWrongPassword) {
  HaveDatabase(u"master-1");
  AddVault('E', "e.cfx");
  prompts_.Enter(u"wrong-one");
  EXPECT_FALSE(RunLogin());
  EXPECT_EQ(prompts_.MessageIds(), std::vector<uint32_t>{231});
  EXPECT_TRUE(backend_.drivesInUse.empty());
}

// A drive already in use counts as an unlocked vault: the login succeeds with no dialog and no
// backend call, leaving the master empty and unconfirmed.
TEST_F(Login, VaultStillUnlockedSkipsThePasswordUntilTheGate) {
  HaveDatabase(u"master-1");
  AddVault('E', "e.cfx");
  backend_.drivesInUse.insert(u'E');  // left unlocked by an earlier run
  CoreContext context = Context();
  StartupLogin login(context, DatabasePath());
  EXPECT_TRUE(login.Run({}));
  EXPECT_TRUE(login.vaultAlreadyUnlocked());
  EXPECT_TRUE(prompts_.passwordDialogs.empty());
  EXPECT_TRUE(backend_.calls.empty());
  EXPECT_TRUE(login_.masterPassword.empty());
  EXPECT_FALSE(login_.confirmed);
}

// With no database, the create dialog is still shown while a vault is unlocked, and the new
// password is stored and confirmed.
TEST_F(Login, PasswordCreatedWhileAVaultIsUnlockedBecomesCurrent) {
  platform::CreateDirectories(root_.root() + "/program");
  AddVault('E', "e.cfx");
  backend_.drivesInUse.insert(u'E');
  prompts_.Enter(u"secret-1", u"secret-1");
  CoreContext context = Context();
  StartupLogin login(context, DatabasePath());
  EXPECT_TRUE(login.Run({}));
  EXPECT_TRUE(login.passwordCreated());
  EXPECT_TRUE(login_.confirmed);
  // Confirmed, so the gate will not ask: the password must be there for the next request.
  EXPECT_EQ(login_.masterPassword, u"secret-1");
  EXPECT_EQ(backend_.calls, std::vector<std::string>{"CreatePasswordDb secret-1"});
}

}  // namespace
}  // namespace quillet
