// The login and the master-password gate against the real driver stand-in and service: the
// password database they make and judge, message 231 for a wrong password with an empty
// catalogue. Needs root and /dev/fuse; skipped elsewhere.
#include <gtest/gtest.h>

#include "desktop/app/login.h"
#include "desktop/app/master_password.h"
#include "desktop/app/service_control.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "tests/support/running_system.h"
#include "tests/support/scripted_prompts.h"

namespace quillet {
namespace {

class RunningLogin : public test::RunningSystemTest {
 protected:
  SystemVaultBackend backend_;
};

TEST_F(RunningLogin, CreatedPasswordOpensLaterLoginsAndTheGate) {
  {
    test::ScriptedPrompts prompts;
    LoginState state;
    CoreContext context{backend_, prompts, state, VaultCatalogue(), 0, nullptr};
    prompts.Enter(u"first master", u"first master");
    StartupLogin login(context);
    ASSERT_TRUE(login.Run({})) << system_->Logs();
    EXPECT_TRUE(login.passwordCreated());
    EXPECT_TRUE(state.confirmed);
    // The service keeps the database beside itself, in the program folder.
    EXPECT_TRUE(platform::FileExists(platform::JoinPath(system_->programDir(), "cxpdb.dat")));
  }
  {
    // A later run, empty catalogue, wrong password: message 231 ends the program.
    test::ScriptedPrompts prompts;
    LoginState state;
    CoreContext context{backend_, prompts, state, VaultCatalogue(), 0, nullptr};
    prompts.Enter(u"not the master");
    StartupLogin login(context);
    EXPECT_FALSE(login.Run({}));
    EXPECT_EQ(prompts.passwordDialogs, std::vector<PasswordDialog>{PasswordDialog::EnterMaster});
    EXPECT_EQ(prompts.MessageIds(), std::vector<uint32_t>{231});
    EXPECT_FALSE(state.confirmed);
  }
  {
    test::ScriptedPrompts prompts;
    LoginState state;
    CoreContext context{backend_, prompts, state, VaultCatalogue(), 0, nullptr};
    prompts.Enter(u"first master");
    EXPECT_TRUE(StartupLogin(context).Run({}));
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_TRUE(state.confirmed);

    // The gate passes without asking now; the change follows into the login state.
    EXPECT_TRUE(MasterGate(context));
    EXPECT_EQ(ChangeMasterPassword(context, u"first master", u"second master", u"second master"),
              DialogOutcome::Close);
    EXPECT_EQ(state.masterPassword, u"second master");
    EXPECT_EQ(backend_.VerifyMasterPassword(u"second master"), 0u);
  }
  {
    // A fresh gate: a refused password asks again at the next command.
    test::ScriptedPrompts prompts;
    LoginState state;
    CoreContext context{backend_, prompts, state, VaultCatalogue(), 0, nullptr};
    prompts.Enter(u"first master");
    EXPECT_FALSE(MasterGate(context));
    EXPECT_EQ(prompts.MessageIds(), std::vector<uint32_t>{260});
    prompts.Enter(u"second master");
    EXPECT_TRUE(MasterGate(context));
    EXPECT_TRUE(MasterGate(context));
    EXPECT_EQ(prompts.passwordDialogs.size(), 2u);
  }
  {
    // With the service stopped, the driver answers for it: message 257.
    ServiceControl control;
    ASSERT_TRUE(control.Stop(kVaultServiceName));
    test::ScriptedPrompts prompts;
    LoginState state;
    CoreContext context{backend_, prompts, state, VaultCatalogue(), 0, nullptr};
    prompts.Enter(u"second master");
    EXPECT_FALSE(StartupLogin(context).Run({}));
    EXPECT_EQ(prompts.MessageIds(), std::vector<uint32_t>{257});
  }
}

}  // namespace
}  // namespace quillet
