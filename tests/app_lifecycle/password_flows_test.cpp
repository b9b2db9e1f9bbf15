// The password rules, the master-password gate, the change of the master password and of a
// vault's local password, against a scripted user and an in-memory service.
#include <gtest/gtest.h>

#include <thread>

#include "common/status.h"
#include "common/text.h"
#include "desktop/app/local_password_change.h"
#include "desktop/app/master_password.h"
#include "desktop/app/password_rules.h"
#include "tests/support/fake_vault_backend.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

TEST(PasswordRules, NewMasterAndLocalPasswords) {
  struct Case {
    std::u16string password;
    std::u16string confirmation;
    uint32_t master;  // message id for a new master password, 0 when accepted
    uint32_t local;   // the same for a new local password
  } cases[] = {
      {u"", u"", 204, 0},                // empty: no local password, never a master password
      {u"a", u"a", 204, 204},
      {u"12345", u"12345", 204, 204},
      {u"123456", u"123456", 0, 0},      // exactly six is enough
      {u"123456", u"123457", 205, 205},
      {u"Secret", u"secret", 205, 205},  // comparisons are case-sensitive
      {u"", u"x", 204, 205},
      {u"a much longer password", u"a much longer password", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.password.begin(), c.password.end()));
    const auto master = CheckNewMasterPassword(c.password, c.confirmation);
    const auto local = CheckNewLocalPassword(c.password, c.confirmation);
    EXPECT_EQ(master ? master->id : 0u, c.master);
    EXPECT_EQ(local ? local->id : 0u, c.local);
    if (master) {
      EXPECT_EQ(master->caption, CaptionRole::Information);
    }
  }
}

class PasswordFlows : public ::testing::Test {
 protected:
  PasswordFlows() {
    backend_.databaseExists = true;
    backend_.master = u"master-1";
  }
  CoreContext Context() { return CoreContext{backend_, prompts_, login_, VaultCatalogue(), 0x4001, &settings_}; }

  test::MachineRootScope root_;
  test::FakeVaultBackend backend_;
  test::ScriptedPrompts prompts_;
  LoginState login_;
  ProgramSettings settings_;
};

TEST_F(PasswordFlows, GateRemembersSuccessAndAsksAgainAfterFailure) {
  CoreContext context = Context();
  prompts_.Enter(u"wrong-one");
  EXPECT_FALSE(MasterGate(context));
  EXPECT_EQ(prompts_.MessageIds(), std::vector<uint32_t>{260});
  EXPECT_FALSE(login_.confirmed);
  // The entered text became current before the service judged it.
  EXPECT_EQ(login_.masterPassword, u"wrong-one");

  prompts_.Enter(u"master-1");
  EXPECT_TRUE(MasterGate(context));
  EXPECT_TRUE(login_.confirmed);
  EXPECT_EQ(login_.masterPassword, u"master-1");
  EXPECT_TRUE(MasterGate(context));
  EXPECT_TRUE(MasterGate(context));
  EXPECT_EQ(prompts_.passwordDialogs.size(), 2u);  // no dialog once confirmed
  EXPECT_EQ(prompts_.messages.size(), 1u);
  // Each shown password dialog advanced the login counter.
  EXPECT_EQ(settings_.Get("numLoginShown"), "2");
  EXPECT_EQ(prompts_.unscripted, 0);
}

TEST_F(PasswordFlows, GateCancelStopsSilently) {
  CoreContext context = Context();
  prompts_.Cancel();
  EXPECT_FALSE(MasterGate(context));
  EXPECT_TRUE(prompts_.messages.empty());
  EXPECT_EQ(backend_.calls.size(), 0u);
  EXPECT_FALSE(login_.confirmed);
}

TEST_F(PasswordFlows, ChangeMasterPasswordChecksAndFollowsTheChange) {
  CoreContext context = Context();
  login_.masterPassword = u"master-1";
  struct Case {
    std::u16string old, fresh, confirmation;
    uint32_t message;
  } refused[] = {
      {u"not-it", u"master-2", u"master-2", 230},
      {u"master-1", u"short", u"short", 204},
      {u"master-1", u"master-2", u"master-3", 205},
  };
  for (const Case& c : refused) {
    prompts_.messages.clear();
    EXPECT_EQ(ChangeMasterPassword(context, c.old, c.fresh, c.confirmation), DialogOutcome::StayOpen);
    EXPECT_EQ(prompts_.MessageIds(), std::vector<uint32_t>{c.message});
  }
  EXPECT_EQ(backend_.master, u"master-1");

  // A change the service refuses is reported, and nothing moves.
  prompts_.messages.clear();
  backend_.failures["ChangeMasterPassword"] = {VAULT_STATUS_INVALID_PASSWORD_DB};
  EXPECT_EQ(ChangeMasterPassword(context, u"master-1", u"master-2", u"master-2"), DialogOutcome::StayOpen);
  ASSERT_EQ(prompts_.messages.size(), 1u);
  EXPECT_EQ(prompts_.messages[0], Message::FromError(VAULT_STATUS_INVALID_PASSWORD_DB));
  EXPECT_EQ(login_.masterPassword, u"master-1");

  prompts_.messages.clear();
  EXPECT_EQ(ChangeMasterPassword(context, u"master-1", u"master-2", u"master-2"), DialogOutcome::Close);
  EXPECT_TRUE(prompts_.messages.empty());
  EXPECT_EQ(backend_.master, u"master-2");
  // Later requests carry the password the service now knows.
  EXPECT_EQ(login_.masterPassword, u"master-2");
  EXPECT_TRUE(login_.confirmed);
}

TEST_F(PasswordFlows, LocalPasswordChangeChecksInOrderAndSendsTheVerifiedMaster) {
  CoreContext context = Context();
  const std::u16string id = backend_.AddImage(root_.root() + "/v.cfx", u"old-local");
  LocalPasswordChange change(context, id, Utf8ToUtf16(root_.root() + "/v.cfx"));
  struct Case {
    LocalPasswordFields fields;
    uint32_t message;
    CaptionRole caption;
    LocalPasswordField focus;
  } refused[] = {
      {{u"new-local", u"new-local", u""}, 204, CaptionRole::Information, LocalPasswordField::MasterPassword},
      {{u"new-local", u"new-local", u"not-master"}, 2108, CaptionRole::Error, LocalPasswordField::MasterPassword},
      {{u"abc", u"abc", u"master-1"}, 204, CaptionRole::Information, LocalPasswordField::Password},
      {{u"new-local", u"new-lokal", u"master-1"}, 205, CaptionRole::Information, LocalPasswordField::Password},
  };
  for (const Case& c : refused) {
    prompts_.messages.clear();
    EXPECT_FALSE(change.Start(c.fields, 0x4002));
    ASSERT_EQ(prompts_.messages.size(), 1u);
    EXPECT_EQ(prompts_.messages[0].id, c.message);
    EXPECT_EQ(prompts_.messages[0].caption, c.caption);
    EXPECT_EQ(change.focus(), c.focus);
    EXPECT_FALSE(change.running());
  }

  // The login asked for no password (a vault was unlocked already): the current one is empty,
  // and the verified one typed here goes with the request. An empty new password is accepted.
  ASSERT_TRUE(login_.masterPassword.empty());
  prompts_.messages.clear();
  ASSERT_TRUE(change.Start({u"", u"", u"master-1"}, 0x4002));
  while (!change.done()) std::this_thread::yield();
  EXPECT_TRUE(change.Finish());
  EXPECT_TRUE(prompts_.messages.empty());
  EXPECT_EQ(backend_.calls.back(), "ChangeVaultPassword master=master-1 new= " + root_.root() + "/v.cfx id=" +
                                       Utf16ToUtf8(id) + " window=16386");
  EXPECT_EQ(backend_.images[id].vaultPassword, u"");
}

TEST_F(PasswordFlows, FailedLocalPasswordChangeIsReportedAndReturnsToEditing) {
  CoreContext context = Context();
  const std::u16string id = backend_.AddImage(root_.root() + "/v.cfx", u"old-local");
  LocalPasswordChange change(context, id, u"/elsewhere/v.cfx");
  ASSERT_TRUE(change.Start({u"new-local", u"new-local", u"master-1"}, 0));
  while (!change.done()) std::this_thread::yield();
  EXPECT_FALSE(change.Finish());
  ASSERT_EQ(prompts_.messages.size(), 1u);
  EXPECT_EQ(prompts_.messages[0], Message::FromError(161));
  // The dialog may try again.
  EXPECT_TRUE(change.Start({u"new-local", u"new-local", u"master-1"}, 0));
  change.Finish();
}

}  // namespace
}  // namespace quillet
