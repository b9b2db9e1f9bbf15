// The software update through its windows, against the tests' HTTP update server on loopback with
// signed lists: the agreement's scroll rule, an install with progress, a failed download put
// back, and the question after installing answered through the message-box hook, with the
// reboot and restart replaced so that nothing restarts.
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <filesystem>
#include <memory>

#include "desktop/ui/base/accessibility.h"
#include "desktop/ui/packaging/software_agreement_dialog.h"
#include "desktop/ui/packaging/update_wizard_dialog.h"
#include "desktop/update/update_trust.h"
#include "desktop/update/version_store.h"
#include "platform/file.h"
#include "tests/mail/python_server.h"
#include "tests/ui/packaging/packaging_test_support.h"
#include "tests/update/list_text.h"

namespace quillet {
namespace {

using ui::CUpdateWizardDialog;

// Fixture for the update windows. Each test gets its own update server serving root_, plus an
// install folder and a key folder. Its update actions only record their names in calls_, so tests
// can check what would have closed, rebooted or restarted without anything happening.
class UpdateWindows : public test::PackagingWindowTest {
 protected:
  void SetUp() override {
    // The server script gets root_ as its argument. Tests write list.txt and files/ there before
    // opening a dialog, so the server answers with whatever the test wrote last.
    server_ = std::make_unique<test::PythonServer>("tests/update/http_server.py",
                                                   std::vector<std::string>{root_.path()});
    ASSERT_TRUE(server_->Started());
    settings_.server = "127.0.0.1";
    settings_.port = server_->Port();
    settings_.installPath = install_.path();
    // Starting at 1.9 makes a 2.0 list newer. versions_ below is seeded with the same value.
    settings_.installedVersion = "1.9";
    settings_.timeout = std::chrono::seconds(10);
    // The key made from root_/update.key is placed in keys_ under kUpdateKeyFileName, and
    // settings_.keyFile points at that copy.
    ASSERT_TRUE(test::MakeUpdateKey(root_ / "update.key", keys_ / kUpdateKeyFileName));
    settings_.keyFile = keys_ / kUpdateKeyFileName;
    // Each action only pushes a word, so a test compares calls_ with an expected order such as
    // {"reboot", "close"}.
    actions_.closeMainWindow = [this] { calls_.push_back("close"); };
    actions_.reboot = [this] { calls_.push_back("reboot"); };
    actions_.restart = [this] { calls_.push_back("restart"); };
  }

  // Served files live in root_/files, the folder ServeList hands to HashedListText. That is why
  // every test calls Serve before ServeList.
  void Serve(const std::string& name, const std::string& bytes) {
    platform::CreateDirectories(root_ / "files");
    test::WriteFileText(root_ / ("files/" + name), bytes);
  }
  // The reboot and restart words go into the list exactly as given; the tests use "no", "yes" and
  // "YES".
  void ServeList(const std::string& version, std::vector<UpdateEntry> entries, const std::string& reboot = "no",
                 const std::string& restart = "no") {
    test::WriteFileText(root_ / "list.txt",
                        test::HashedListText(root_ / "files", version, std::move(entries), reboot, restart));
  }
  // An absent file reads as "<missing>", which differs from every content served here. This tells
  // a never-written file apart from an old or new one.
  std::string Installed(const std::string& name) const {
    return platform::FileExists(install_ / name) ? test::ReadFileText(install_ / name) : "<missing>";
  }

  // The dialog shown, its first check waited for.
  std::unique_ptr<CUpdateWizardDialog> Open() {
    auto dialog = std::make_unique<CUpdateWizardDialog>(english.env, settings_, versions_, actions_);
    bool checked = false;
    // The connection is made before show(), so the first CheckFinished cannot be missed.
    QObject::connect(dialog.get(), &CUpdateWizardDialog::CheckFinished, [&] { checked = true; });
    dialog->show();
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void and
    // this helper returns the dialog.
    EXPECT_TRUE(WaitFor([&] { return checked; }));
    return dialog;
  }
  void Install(CUpdateWizardDialog& dialog) {
    bool installed = false;
    QObject::connect(&dialog, &CUpdateWizardDialog::InstallFinished, [&] { installed = true; });
    // StartInstall returns at once in the Installing state with Exit disabled. The install ends
    // later, when InstallFinished fires while WaitFor turns the event loop.
    dialog.StartInstall();
    EXPECT_EQ(dialog.state(), CUpdateWizardDialog::State::Installing);
    EXPECT_FALSE(dialog.Control(CUpdateWizardDialog::kExit)->isEnabled());
    EXPECT_TRUE(WaitFor([&] { return installed; }));
  }

  // root_ is what the server serves, install_ is the installed program's folder, and keys_ holds
  // the update key.
  test::TempDir root_, install_, keys_;
  std::unique_ptr<test::PythonServer> server_;
  UpdateSettings settings_;
  // Tests read Version() and Writes() from this in-memory store to see whether an install recorded
  // the new version.
  MemoryVersionStore versions_{"1.9"};
  ui::UpdateActions actions_;
  std::vector<std::string> calls_;
};

TEST_F(UpdateWindows, AgreementEnablesIAgreeOnlyAtTheEnd) {
  ui::CSoftwareAgreementDialog dialog(english.env);
  // The small size makes the agreement text longer than its box, so the scroll bar gets a range.
  dialog.resize(420, 200);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  ASSERT_TRUE(dialog.Load(QString::fromStdString(test::SourceDir() + "/resources/Agreement.txt")));
  QScrollBar* bar = dialog.TextBox()->verticalScrollBar();
  ASSERT_TRUE(WaitFor([&] { return bar->maximum() > 0; }, 2000)) << "the text is longer than its box";
  QTest::qWait(250);  // the 100 ms look finds it not at the end
  EXPECT_FALSE(dialog.AgreeEnabled());
  // Halfway down is not enough; only the scroll bar's maximum enables I Agree.
  bar->setValue(bar->maximum() / 2);
  EXPECT_FALSE(dialog.AgreeEnabled());
  bar->setValue(bar->maximum());
  EXPECT_TRUE(dialog.AgreeEnabled());
  EXPECT_TRUE(ui::UnnamedControls(&dialog).isEmpty()) << ui::UnnamedControls(&dialog).join(", ").toStdString();

  // The file shipped in the program folder, and a missing one.
  EXPECT_TRUE(platform::FileExists(ui::AgreementFilePath().toStdString()));
  // A second dialog loading a file never written: Load fails and shows exactly one box, text 2150.
  ui::CSoftwareAgreementDialog missing(english.env);
  EXPECT_FALSE(missing.Load(QString::fromStdString(root_ / "Agreement.txt")));
  EXPECT_EQ(BoxTexts(), std::vector<QString>{Text(2150)});
}

TEST_F(UpdateWindows, NoUpdateOrNoServerSaysSoAndChecksAgain) {
  // "Error1" is not a list, so the first check finds no update.
  test::WriteFileText(root_ / "list.txt", "Error1");
  auto dialog = Open();
  EXPECT_EQ(dialog->state(), CUpdateWizardDialog::State::NoUpdate);
  EXPECT_EQ(dialog->StatusText(), Text(2102));
  EXPECT_FALSE(dialog->Control(CUpdateWizardDialog::kUpdateNow)->isVisible());
  EXPECT_TRUE(boxes.empty()) << "the dialog's status says it, no box";

  // The next tick asks again and finds the update.
  Serve("a.bin", "new a");
  ServeList("2.0", {{"a.bin", 5, "2.0", "", ""}});
  bool checked = false;
  QObject::connect(dialog.get(), &CUpdateWizardDialog::CheckFinished, [&] { checked = true; });
  // A 50 ms interval makes the open dialog check again soon. The flag connected just above catches
  // that next CheckFinished.
  dialog->SetCheckInterval(50);
  ASSERT_TRUE(WaitFor([&] { return checked; }));
  EXPECT_EQ(dialog->state(), CUpdateWizardDialog::State::Available);
  // Singular wording for one update; the three-file test expects the plural form.
  EXPECT_EQ(dialog->StatusText(), "There is 1 new update available");
  EXPECT_TRUE(dialog->Control(CUpdateWizardDialog::kUpdateNow)->isVisible());
  EXPECT_TRUE(ui::UnnamedControls(dialog.get()).isEmpty()) << ui::UnnamedControls(dialog.get()).join(", ").toStdString();

  // An unsigned list: the core's words under the status.
  test::WriteFileText(root_ / "unsigned", "");
  // With a file named "unsigned" now in root_, the next dialog's check must end in NoUpdate, with
  // the reason shown in its status.
  settings_.port = server_->Port();
  auto unsignedList = Open();
  EXPECT_EQ(unsignedList->state(), CUpdateWizardDialog::State::NoUpdate);
  EXPECT_TRUE(unsignedList->StatusText().contains("not signed")) << unsignedList->StatusText().toStdString();
}

TEST_F(UpdateWindows, ThreeFilesInstallWithProgressAndTheRestartQuestion) {
  test::WriteFileText(install_ / "a.bin", "old a");
  Serve("a.bin", "new a");
  // A 200000-byte file among two tiny ones gives the progress bar more than one step to show.
  Serve("b.bin", std::string(200000, 'b'));
  Serve("c.bin", "new c");
  ServeList("2.0", {{"a.bin", 5, "2.0", "", ""}, {"b.bin", 200000, "2.0", "", ""}, {"c.bin", 5, "2.0", "", ""}}, "no",
            "yes");
  auto dialog = Open();
  ASSERT_EQ(dialog->state(), CUpdateWizardDialog::State::Available);
  EXPECT_EQ(dialog->StatusText(), "There are 3 new updates available");
  // The only Yes/No box expected is the restart question. Any further question would get Yes,
  // since the deque would be empty.
  answers = {false};  // No to the restart question
  Install(*dialog);
  EXPECT_EQ(dialog->state(), CUpdateWizardDialog::State::Done);
  EXPECT_EQ(Installed("a.bin"), "new a");
  EXPECT_EQ(Installed("b.bin"), std::string(200000, 'b'));
  EXPECT_EQ(Installed("c.bin"), "new c");
  EXPECT_EQ(versions_.Version(), "2.0");
  EXPECT_EQ(dialog->StatusText(), Text(2103));
  EXPECT_EQ(dialog->ProgressValue(), 100);
  // Every percentage the dialog showed: at least three, never going down, ending at 100.
  const std::vector<int>& shown = dialog->PercentsShown();
  ASSERT_GE(shown.size(), 3u);
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  EXPECT_EQ(shown.back(), 100);
  EXPECT_EQ(dialog->InstallingText(), "Installing updates (3) of (3).... Please wait...");
  EXPECT_TRUE(dialog->Control(CUpdateWizardDialog::kExit)->isEnabled());
  // Success itself shows no box; 2100 is the restart question.
  EXPECT_EQ(BoxTexts(), std::vector<QString>{Text(2100)}) << "only the restart question";
  EXPECT_TRUE(calls_.empty()) << "No restarts nothing";
}

TEST_F(UpdateWindows, AFailingThirdDownloadPutsTheFirstTwoBack) {
  test::WriteFileText(install_ / "a.bin", "old a");
  Serve("a.bin", "new a");
  Serve("b.bin", "new b");
  // gone.bin is listed but never served, so the third download fails after a.bin and b.bin have
  // arrived.
  ServeList("2.0", {{"a.bin", 5, "2.0", "", ""}, {"b.bin", 5, "2.0", "", ""}, {"gone.bin", 5, "2.0", "", ""}});
  auto dialog = Open();
  ASSERT_EQ(dialog->state(), CUpdateWizardDialog::State::Available);
  Install(*dialog);
  // Both earlier files are put back: a.bin to its old content, and b.bin, which did not exist
  // before, removed again. The version is never written.
  EXPECT_EQ(Installed("a.bin"), "old a");
  EXPECT_EQ(Installed("b.bin"), "<missing>");
  EXPECT_EQ(versions_.Writes(), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.startsWith("An error occurred while downloading the file - Entire update aborted"))
      << boxes[0].text.toStdString();
  EXPECT_EQ(boxes[0].caption, english.env.Caption(CaptionRole::Error));
  // The status shows the same error text the outcome carries.
  EXPECT_EQ(dialog->StatusText().toStdString(), dialog->Outcome().error);
  EXPECT_TRUE(calls_.empty());
}

// Reboot "YES" and restart "yes": only the reboot question; Yes reboots and closes the main
// window. Restart alone: Yes closes the main window, then starts the program again.
TEST_F(UpdateWindows, RebootAndRestartFlags) {
  // One row per flag combination: the list's reboot and restart words, the question text id
  // expected, and the actions expected in order.
  struct Case {
    std::string reboot, restart;
    uint32_t question;
    std::vector<std::string> calls;
  } cases[] = {
      {"YES", "yes", 2101, {"reboot", "close"}},
      {"no", "yes", 2100, {"close", "restart"}},
  };
  // The fixture is shared across rows, so boxes, calls and the version store are reset on each
  // pass.
  for (const Case& c : cases) {
    boxes.clear();
    calls_.clear();
    versions_ = MemoryVersionStore("1.9");
    Serve("a.bin", "new a " + c.reboot);
    // The size is the content's length: for "YES", 5 + 3 + 1 = 9, the length of "new a YES".
    ServeList("2.0", {{"a.bin", 5 + c.reboot.size() + 1, "2.0", "", ""}}, c.reboot, c.restart);
    auto dialog = Open();
    ASSERT_EQ(dialog->state(), CUpdateWizardDialog::State::Available);
    // Yes to whichever single question the row expects.
    answers = {true};
    Install(*dialog);
    EXPECT_EQ(BoxTexts(), std::vector<QString>{Text(c.question)}) << c.reboot;
    EXPECT_EQ(calls_, c.calls) << c.reboot;
  }
}

TEST_F(UpdateWindows, QuietStartUpCheck) {
  // Nothing listens: no box, no dialog.
  settings_.port = test::UnusedPort();
  bool ended = false;
  ui::CUpdateWizardDialog* opened = nullptr;
  // The callback receives the dialog it opened, or nullptr when there was nothing to show.
  ui::CheckForUpdatesQuietly(english.env, settings_, versions_, actions_, nullptr, [&](ui::CUpdateWizardDialog* d) {
    ended = true;
    opened = d;
  });
  ASSERT_TRUE(WaitFor([&] { return ended; }));
  // With no server listening, the quiet check ends with no dialog and no box.
  EXPECT_EQ(opened, nullptr);
  EXPECT_TRUE(boxes.empty());

  // An update: the dialog opens and shows it.
  settings_.port = server_->Port();
  Serve("a.bin", "new a");
  ServeList("2.0", {{"a.bin", 5, "2.0", "", ""}});
  ended = false;
  ui::CheckForUpdatesQuietly(english.env, settings_, versions_, actions_, nullptr, [&](ui::CUpdateWizardDialog* d) {
    ended = true;
    opened = d;
  });
  ASSERT_TRUE(WaitFor([&] { return ended; }));
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(opened->isVisible());
  bool checked = false;
  QObject::connect(opened, &CUpdateWizardDialog::CheckFinished, [&] { checked = true; });
  ASSERT_TRUE(WaitFor([&] { return checked; }));
  EXPECT_EQ(opened->state(), CUpdateWizardDialog::State::Available);
  EXPECT_TRUE(boxes.empty());
  // The dialog handed to the callback is closed and deleted by the test itself.
  opened->reject();
  delete opened;
}

}  // namespace
}  // namespace quillet
