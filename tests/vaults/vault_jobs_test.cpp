// The vault flows as jobs run from the test's thread, which plays the GUI thread: create, unlock,
// lock, change password and delete, with scripted answers. Every question and progress report
// reaches the test's thread while the work runs on a worker.
#include "desktop/vaults/vault_jobs.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/text.h"
#include "platform/error.h"
#include "platform/file.h"
#include "tests/support/fake_vault_backend.h"
#include "tests/support/gui_thread_user.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

class VaultJobs : public ::testing::Test {
 protected:
  VaultJobs() {
    backend_.databaseExists = true;
    backend_.master = u"master-1";
    login_.masterPassword = u"master-1";
  }
  CoreContext Context() { return CoreContext{backend_, user_, login_, VaultCatalogue(), 0, nullptr}; }
  // Runs the job from this thread; the work must run on another.
  void Run(JobWork work) {
    std::thread::id worker;
    RunJob(gui_, user_, user_, [&](JobContext& job) {
      worker = std::this_thread::get_id();
      work(job);
    });
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_TRUE(user_.AllOn(std::this_thread::get_id())) << "a call off the GUI thread";
  }
  std::vector<uint64_t> PercentsOf(const std::string& stagePrefix) const {
    std::vector<uint64_t> percents;
    for (const JobProgress& p : user_.reports) {
      if (p.stage.rfind(stagePrefix, 0) == 0 && p.total == 100) percents.push_back(p.done);
    }
    return percents;
  }

  test::MachineRootScope root_;
  QueueDispatcher gui_;
  test::FakeVaultBackend backend_;
  test::GuiThreadUser user_;
  LoginState login_;
};

TEST_F(VaultJobs, CreateUnlockLockChangePasswordAndDelete) {
  const std::string image = root_.root() + "/papers.cfx";

  // Create: catalogued, formatted with the format's percentages, labelled after the image.
  NewVaultRequest request;
  request.letter = DriveLetter(u'P');
  request.imagePath = Utf8ToUtf16(image);
  request.sizeMiB = 16;
  request.methodIndex = 1;
  request.fileSystem = "ext4";
  NewVaultResult created;
  Run(CreateVaultJob(Context(), request, &created));
  ASSERT_TRUE(created.created);
  EXPECT_EQ(created.status, 0u);
  EXPECT_EQ(backend_.ImageAt(image)->keyLength, 56u) << "Blowfish's default key length";
  EXPECT_EQ(PercentsOf("Formatting drive P"), (std::vector<uint64_t>{0, 1, 2, 3, 50, 99, 100}));
  EXPECT_EQ(backend_.labels[u'P'], "papers");
  ASSERT_EQ(VaultCatalogue().LoadAll().size(), 1u);
  EXPECT_EQ(VaultCatalogue().LoadAll()[0].encryption, u"Blowfish");

  // Lock, then unlock with the password asked in the master-password dialog.
  uint32_t status = 1;
  Run(LockVaultJob(Context(), u'P', &status));
  EXPECT_EQ(status, 0u);
  EXPECT_FALSE(backend_.DriveInUse(u'P'));
  user_.Enter(u"master-1");
  Run(UnlockVaultJob(Context(), u'P', std::nullopt, &status));
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(user_.passwordDialogs, std::vector<PasswordDialog>{PasswordDialog::EnterMaster});
  EXPECT_TRUE(backend_.DriveInUse(u'P'));
  Run(UnlockVaultJob(Context(), u'Q', std::nullopt, &status));
  EXPECT_EQ(status, platform::ERROR_CANCELLED) << "the dialog was cancelled";

  // Change password, its progress from the service's messages.
  VaultPasswordResult changed;
  Run(ChangeVaultPasswordJob(Context(), created.vaultId, request.imagePath,
                             LocalPasswordFields{u"own-pass", u"own-pass", u"master-1"}, &changed));
  EXPECT_TRUE(changed.changed);
  EXPECT_EQ(backend_.ImageAt(image)->vaultPassword, u"own-pass");
  EXPECT_EQ(PercentsOf("Re-enciphering"), (std::vector<uint64_t>{0, 0, 50, 100}));
  const std::vector<uint32_t> shown = user_.MessageIds();
  Run(ChangeVaultPasswordJob(Context(), created.vaultId, request.imagePath,
                             LocalPasswordFields{u"short", u"short", u"master-1"}, &changed));
  EXPECT_FALSE(changed.changed);
  EXPECT_EQ(user_.MessageIds().back(), 204u);

  // Delete: the two questions on the GUI thread, then everything gone.
  user_.yesNo = {true, true};
  login_.confirmed = true;
  DeleteVaultOutcome outcome = DeleteVaultOutcome::Declined;
  Run(DeleteVaultJob(Context(), u'P', &outcome));
  EXPECT_EQ(outcome, DeleteVaultOutcome::Deleted);
  EXPECT_EQ(user_.questions.size(), 2u);
  EXPECT_FALSE(platform::FileExists(image));
  EXPECT_TRUE(VaultCatalogue().LoadAll().empty());
  EXPECT_EQ(user_.unscripted, 1) << "only the cancelled unlock went unanswered";
}

TEST_F(VaultJobs, CreateRefusesAKeyLengthTheMethodDoesNotOfferAndStopsWhenCancelled) {
  NewVaultRequest request;
  request.letter = DriveLetter(u'P');
  request.imagePath = Utf8ToUtf16(root_.root() + "/p.cfx");
  request.sizeMiB = 16;
  request.keyBits = 200;
  NewVaultResult result;
  Run(CreateVaultJob(Context(), request, &result));
  EXPECT_EQ(result.status, platform::ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(result.created);

  request.keyBits = 0;
  request.fileSystem = "ext4";
  QueueDispatcher gui;
  JobRunner runner(gui, user_, user_);
  bool done = false;
  ASSERT_TRUE(runner.Start(
      [&, work = CreateVaultJob(Context(), request, &result)](JobContext& job) {
        runner.Cancel();  // before the work looks
        work(job);
      },
      [&] { done = true; }));
  gui.RunUntil([&] { return done; });
  EXPECT_EQ(result.status, platform::ERROR_CANCELLED);
  EXPECT_FALSE(result.created);
  EXPECT_TRUE(backend_.formatted.empty());
}

}  // namespace
}  // namespace quillet
