// The software update as the update dialog and cofferctl run it: a job on a worker against a real
// HTTP server on loopback, its messages, question and progress answered on the test's thread,
// which plays the GUI thread. Also the auto-lock time-out that follows a settings change.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/app/setting_values.h"
#include "desktop/app/software_update.h"
#include "desktop/update/install_worker.h"
#include "desktop/update/version_store.h"
#include "platform/file.h"
#include "tests/mail/python_server.h"
#include "tests/support/fake_vault_backend.h"
#include "tests/support/gui_thread_user.h"
#include "tests/support/temp_dir.h"
#include "tests/update/list_text.h"

namespace quillet {
namespace {


// What the user was shown: string ids as numbers, literal texts as they stand.
std::vector<std::string> Texts(const test::GuiThreadUser& user) {
  std::vector<std::string> texts;
  // Each message becomes one string: a message of kind String contributes its id written in
  // decimal, and any other kind contributes its literal text. That is why an expected list can mix
  // a sentence with a bare number.
  for (const Message& m : user.messages) texts.push_back(m.kind == Message::Kind::String ? std::to_string(m.id) : m.text);
  return texts;
}

// Fixture for running the update job against a loopback server that serves root_, with install_ as
// the installation folder and program_ as the program folder. Tests write list.txt and files under
// root_ before calling Run.
class SoftwareUpdateJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server is given root_ as its folder, so every file the tests write there is what it
    // answers with. The ASSERT on the next line ends SetUp if the server did not start.
    server_ = std::make_unique<test::PythonServer>("tests/update/http_server.py",
                                                   std::vector<std::string>{root_.path()});
    ASSERT_TRUE(server_->Started());
    request_.settings.server = "127.0.0.1";
    request_.settings.port = server_->Port();
    request_.settings.installPath = install_.path();
    // Installed version "1.9" is what the served list versions are compared against. For example,
    // "1.10" counts as newer and "1.9.0" as the same version.
    request_.settings.installedVersion = "1.9";
    request_.settings.timeout = std::chrono::seconds(10);
    request_.install = true;
    // The private key stays in root_ for the server to sign list.txt with, and the public half
    // goes to program_ under kUpdateKeyFileName. The key must exist before any list is requested,
    // or nothing served would be trusted.
    ASSERT_TRUE(test::MakeUpdateKey(root_ / "update.key", program_ / kUpdateKeyFileName));
    request_.settings.keyFile = program_ / kUpdateKeyFileName;
  }

  void ServeList(const std::string& text) { test::WriteFileText(root_ / "list.txt", text); }
  // Entries with an empty extra text get "sha256=" plus the hash of the file currently under
  // root_/files. ServeFile must therefore come first; otherwise the hash is of zero bytes and the
  // download will not match it.
  std::string Listed(const std::string& version, std::vector<UpdateEntry> entries,
                     const std::string& reboot = "no", const std::string& restart = "no") const {
    return test::HashedListText(root_ / "files", version, std::move(entries), reboot, restart);
  }
  // Files are served from root_/files/<name> only, with no folder part, so entries in these tests
  // keep an empty folder.
  void ServeFile(const std::string& name, const std::string& bytes) {
    platform::CreateDirectories(root_ / "files");
    test::WriteFileText(root_ / ("files/" + name), bytes);
  }
  // "<missing>" marks an absent file, so one comparison checks both existence and content.
  std::string Installed(const std::string& name) const {
    return platform::FileExists(install_ / name) ? test::ReadFileText(install_ / name) : "<missing>";
  }
  // find prints each path whose name starts with ~~~ or contains .tmp, so an empty result means
  // the install left none of them behind.
  std::string Leftovers() const {
    std::string out;
    test::RunCommand("find " + install_.path() + " -name '~~~*' -o -name '*.tmp*'", &out);
    return out;
  }

  // Runs the job from this thread and checks that the work ran on another while every prompt
  // and progress call came here.
  void Run() {
    QueueDispatcher gui;
    std::thread::id worker;
    // The job is built before RunJob starts it. The lambda records which thread it ran on, so the
    // check below can prove the work left this thread.
    const JobWork job = SoftwareUpdateJob(request_, versions_, &outcome_);
    RunJob(gui, user_, user_, [&](JobContext& context) {
      worker = std::this_thread::get_id();
      job(context);
    });
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_FALSE(user_.threads.empty());
    EXPECT_TRUE(user_.AllOn(std::this_thread::get_id())) << "every prompt and report on the GUI thread";
  }

  test::TempDir root_;
  test::TempDir install_;
  test::TempDir program_;
  std::unique_ptr<test::PythonServer> server_;
  SoftwareUpdateRequest request_;
  MemoryVersionStore versions_{"1.9"};
  SoftwareUpdateOutcome outcome_;
  test::GuiThreadUser user_;
};

// The same checks run for an error reply and for a list whose version equals the installed one, so
// both must end the same way.
TEST_F(SoftwareUpdateJobTest, NoUpdatesFromTheServerOrByVersion) {
  // "1.10" would sort before "1.9" as text, and "1.9.0" after it; neither is what decides.
  for (const std::string& reply : {std::string("Error1"), Listed("1.9.0", {{"a.bin", 1, "1.9.0", "", ""}})}) {
    // user_ is reset on each pass so the message and report counts below cover only that pass.
    user_ = test::GuiThreadUser();
    ServeList(reply);
    Run();
    EXPECT_EQ(outcome_.result, SoftwareUpdateResult::NoUpdates) << reply;
    EXPECT_EQ(user_.MessageIds(), std::vector<uint32_t>{2102}) << "There are no updates available";
    ASSERT_EQ(user_.reports.size(), 1u);
    // When there is nothing to install, the only progress report is the asking stage, which names
    // the server address and port.
    EXPECT_EQ(user_.reports[0].stage, "Asking 127.0.0.1:" + std::to_string(server_->Port()) + " for updates");
  }
  EXPECT_EQ(Installed("a.bin"), "<missing>");
  EXPECT_EQ(versions_.Writes(), 0);
}

// a.bin replaces an existing file and b.bin is new. The list asks for a restart but no reboot, and
// the scripted yes answers that question, so questionAccepted ends true.
TEST_F(SoftwareUpdateJobTest, InstallsWithProgressAndAsksTheRestartQuestion) {
  test::WriteFileText(install_ / "a.bin", "old a");
  ServeFile("a.bin", "new a");
  ServeFile("b.bin", "new bb");
  ServeList(Listed("1.10", {{"a.bin", 5, "1.10", "", ""}, {"b.bin", 6, "1.10", "", ""}}, "no", "yes"));
  user_.yesNo.push_back(true);
  Run();
  EXPECT_EQ(outcome_.result, SoftwareUpdateResult::Installed);
  EXPECT_EQ(outcome_.error, "");
  EXPECT_EQ(Installed("a.bin"), "new a");
  EXPECT_EQ(Installed("b.bin"), "new bb");
  EXPECT_EQ(Leftovers(), "");
  EXPECT_EQ(versions_.Version(), "1.10");
  EXPECT_EQ(Texts(user_), (std::vector<std::string>{"There are 2 new updates available", "2103"}));
  ASSERT_EQ(user_.questions.size(), 1u);
  EXPECT_EQ(user_.questions[0].id, 2100u) << "the restart question";
  EXPECT_EQ(outcome_.question, CompletionQuestion::Restart);
  EXPECT_TRUE(outcome_.questionAccepted);
  EXPECT_TRUE(std::any_of(user_.reports.begin(), user_.reports.end(), [](const JobProgress& p) {
    // total is 11 because the listed sizes are 5 + 6. The stage names entry (2) of (2) while the
    // second file installs.
    return p.stage == "Installing updates (2) of (2).... Please wait..." && p.total == 11;
  }));
  // The last report has done equal to total, which shows the byte count ran all the way to the
  // end.
  EXPECT_EQ(user_.reports.back().done, 11u);
  EXPECT_EQ(user_.reports.back().total, 11u);
}

TEST_F(SoftwareUpdateJobTest, AFailedDownloadRestoresEverything) {
  test::WriteFileText(install_ / "a.bin", "old a");
  ServeFile("a.bin", "new a");
  ServeFile("b.bin", "new b");
  ServeList(Listed("2.0", {{"a.bin", 5, "2", "", ""}, {"b.bin", 5, "2", "", ""}, {"gone.bin", 5, "2", "", ""}}));
  Run();
  EXPECT_EQ(outcome_.result, SoftwareUpdateResult::Failed);
  EXPECT_EQ(outcome_.error, kDownloadError);
  EXPECT_EQ(Installed("a.bin"), "old a");
  EXPECT_EQ(Installed("b.bin"), "<missing>");
  EXPECT_EQ(Leftovers(), "");
  EXPECT_EQ(versions_.Writes(), 0);
  ASSERT_FALSE(user_.messages.empty());
  EXPECT_EQ(user_.messages.back().caption, CaptionRole::Error);
  EXPECT_EQ(user_.unscripted, 0) << "no question after a failed update";
}

TEST_F(SoftwareUpdateJobTest, ACancelFromTheGuiRestoresWhatWasReplaced) {
  test::WriteFileText(install_ / "a.bin", "old a");
  ServeFile("a.bin", "new a");
  ServeFile("b.bin", "new b");
  ServeList(Listed("2.0", {{"a.bin", 5, "2", "", ""}, {"b.bin", 5, "2", "", ""}}));
  // The server holds the second file back until the GUI has cancelled, so the cancel lands
  // while it downloads, with the first file already replaced.
  platform::CreateDirectories(root_ / "hold");
  test::WriteFileText(root_ / "hold/b.bin", "");
  QueueDispatcher gui;
  JobRunner runner(gui, user_, user_);
  bool cancelled = false;
  // Reports reach this callback on the test's thread. The first one naming entry (2) of (2)
  // cancels, and cancelled keeps later reports from acting. Cancel comes before the hold file is
  // deleted, so the cancel is already set when the server lets b.bin go.
  user_.onReport = [&](const JobProgress& progress) {
    if (progress.stage.find("(2) of (2)") == std::string::npos || cancelled) return;
    cancelled = true;
    EXPECT_EQ(Installed("a.bin"), "new a");
    runner.Cancel();
    platform::DeleteFile(root_ / "hold/b.bin");
  };
  bool done = false;
  // Start takes the job and a completion callback. RunUntil keeps running queued GUI work,
  // including the reports above, until that callback sets done.
  ASSERT_TRUE(runner.Start(SoftwareUpdateJob(request_, versions_, &outcome_), [&] { done = true; }));
  gui.RunUntil([&] { return done; });
  EXPECT_TRUE(user_.AllOn(std::this_thread::get_id()));
  EXPECT_EQ(outcome_.result, SoftwareUpdateResult::Cancelled);
  EXPECT_EQ(Installed("a.bin"), "old a");
  EXPECT_EQ(Installed("b.bin"), "<missing>");
  EXPECT_EQ(Leftovers(), "");
  EXPECT_EQ(versions_.Writes(), 0);
}

// The time-out the Preferences dialog and cofferctl config store reaches the driver in seconds.
TEST(AutoLockTimeout, FollowsTheStoredSetting) {
  test::MachineRootScope machine;
  const SettingsStore store;
  test::FakeVaultBackend backend;
  // Each stored minute choice is expected as seconds: "10" gives 600 (10 × 60), "60" gives 3600,
  // and "None" gives 0. Passes run in order, so each write replaces the previous setting.
  for (const auto& [choice, seconds] : {std::pair<const char*, uint64_t>{"10", 600}, {"None", 0}, {"60", 3600}}) {
    // std::nullopt is the expected result of a successful write; a failed write stops the test
    // here.
    ASSERT_EQ(WriteSettingText(store, "LockAfterMin", choice), std::nullopt);
    EXPECT_EQ(SendAutoLockTimeout(store, backend), 0u);
    EXPECT_EQ(backend.idleTime, seconds) << choice;
  }
}

}  // namespace
}  // namespace quillet
