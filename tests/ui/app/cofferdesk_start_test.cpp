// Cofferdesk's start and end against the real driver stand-in and service: the login dialogs
// create and then verify the master password, a second copy is turned away, closing with a
// mounted vault and answering Yes locks it. Needs root and /dev/fuse; skipped elsewhere.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <deque>
#include <functional>

#include "desktop/app/service_control.h"
#include "desktop/app/vault_catalogue.h"
#include "desktop/ui/app/encrypt_gui_app.h"
#include "desktop/ui/base/language_dialog.h"
#include "desktop/ui/base/message_box.h"
#include "desktop/ui/frame/main_frame.h"
#include "desktop/vaults/new_vault_wizard.h"
#include "common/text.h"
#include "platform/paths.h"
#include "tests/support/dialog_answers.h"
#include "tests/support/running_system.h"
#include "tests/support/temp_dir.h"

namespace quillet::ui {
namespace {

using test::DialogAnswers;
using test::WaitFor;

void Type(QWidget* dialog, uint32_t id, const QString& text) { ASSERT_TRUE(test::Type(dialog, id, text)) << id; }
void Press(QWidget* dialog, uint32_t id) { ASSERT_TRUE(test::Press(dialog, id)) << id; }

class CofferdeskStart : public test::RunningSystemTest {
 protected:
  void SetUp() override {
    RunningSystemTest::SetUp();
    // The catalogue is per user: keep the test's own.
    setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    previousHook_ = SetMessageBoxHook([this](const MessageBoxRequest& request) {
      boxes_.push_back(request);
      return answerYes_;
    });
  }
  void TearDown() override {
    SetMessageBoxHook(previousHook_);
    RunningSystemTest::TearDown();
  }

  test::TempDir data_;
  MessageBoxHook previousHook_;
  std::vector<MessageBoxRequest> boxes_;
  bool answerYes_ = true;
};

TEST_F(CofferdeskStart, LoginCreatesThenVerifiesTheMasterPasswordAndASecondCopyIsTurnedAway) {
  if (!Ready()) return;
  DialogAnswers answers;
  {
    // First start: no password database, so CCreateMasterPassword; a 5-character password is
    // refused with message 204 and the dialog stays for the next try.
    answers.Then([](QWidget* dialog) {
      Type(dialog, 1056, QStringLiteral("short"));
      Type(dialog, 1025, QStringLiteral("short"));
      Press(dialog, 1086);
      Type(dialog, 1056, QStringLiteral("master one"));
      Type(dialog, 1025, QStringLiteral("master one"));
      Press(dialog, 1086);
    });
    CEncryptGUIApp app;
    // The catalogue is empty: the wizard comes after the login, before the main window shows.
    bool wizardShown = false;
    bool frameVisibleThen = true;
    app.SetNewVaultWizard([&](QWidget*) {
      wizardShown = true;
      frameVisibleThen = app.frame()->isVisible();
    });
    ASSERT_TRUE(app.Construct());
    ASSERT_TRUE(app.InitInstance()) << system_->Logs();
    EXPECT_TRUE(answers.AllGiven());
    EXPECT_TRUE(wizardShown);
    EXPECT_FALSE(frameVisibleThen);
    ASSERT_NE(app.frame(), nullptr);
    EXPECT_TRUE(app.frame()->isVisible());
    EXPECT_EQ(app.frame()->windowTitle(), QStringLiteral("Quillet"));
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_.front().text, QStringLiteral("Password must have at least 6 characters"));

    // A second copy shows the message and leaves this one alone.
    boxes_.clear();
    {
      CEncryptGUIApp second;
      EXPECT_FALSE(second.Construct());
    }
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, QStringLiteral("Application is already started"));
    EXPECT_TRUE(app.frame()->isVisible());
    app.ExitInstance();
  }
  {
    // Later start: CMasterPassword, judged by the service.
    answers.Then([](QWidget* dialog) {
      Type(dialog, 1049, QStringLiteral("master one"));
      Press(dialog, 1090);
    });
    CEncryptGUIApp app;
    app.SetNewVaultWizard({});  // the wizard's own tests drive it
    ASSERT_TRUE(app.Construct());
    ASSERT_TRUE(app.InitInstance()) << system_->Logs();
    EXPECT_TRUE(app.core().login().confirmed);
    app.ExitInstance();
  }
  {
    // A wrong password with an empty catalogue: message 231 ends the program.
    boxes_.clear();
    answers.Then([](QWidget* dialog) {
      Type(dialog, 1049, QStringLiteral("not the master"));
      Press(dialog, 1090);
    });
    CEncryptGUIApp app;
    app.SetNewVaultWizard({});  // the wizard's own tests drive it
    ASSERT_TRUE(app.Construct());
    EXPECT_FALSE(app.InitInstance());
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_.back().text, QStringLiteral("There is no disks to mount"));
    app.ExitInstance();
  }
}

TEST_F(CofferdeskStart, ClosingWithAMountedVaultAndAnsweringYesLocksIt) {
  if (!Ready()) return;
  DialogAnswers answers;
  answers.Then([](QWidget* dialog) {
    Type(dialog, 1056, QStringLiteral("master one"));
    Type(dialog, 1025, QStringLiteral("master one"));
    Press(dialog, 1086);
  });
  CEncryptGUIApp app;
  app.SetNewVaultWizard({});  // the wizard's own tests drive it
  ASSERT_TRUE(app.Construct());
  ASSERT_TRUE(app.InitInstance()) << system_->Logs();

  // A vault of the catalogue, unlocked by this program.
  SystemVaultBackend backend;
  const DriveLetter letter = DriveLetter::FromChar(u'Q').value();
  const std::u16string image = Utf8ToUtf16(data_.path() + "/close.cfx");
  std::u16string id;
  ASSERT_EQ(backend.Create(letter, image, u"", u"master one", 32, 16, 0, &id, app.frame()->windowHandle()), 0u)
      << system_->Logs();
  ASSERT_TRUE(VaultCatalogue().Add(NewVaultEntry(id, letter, 16, image, u"AES")));
  ASSERT_TRUE(backend.IsVaultDrive(letter));

  // No: nothing changes.
  answerYes_ = false;
  boxes_.clear();
  app.frame()->close();
  ASSERT_TRUE(WaitFor([&] { return !boxes_.empty() && !app.frame()->closeInProgress(); }));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, QStringLiteral("Are you sure you would like to close and lock all of your vaults?"));
  EXPECT_TRUE(app.frame()->isVisible());
  EXPECT_TRUE(backend.IsVaultDrive(letter));

  // Yes: the vault is locked and the window closes.
  answerYes_ = true;
  QSignalSpy closed(app.frame(), &CMainFrame::closed);
  app.frame()->close();
  ASSERT_TRUE(closed.count() == 1 || closed.wait(20000));
  EXPECT_FALSE(backend.IsVaultDrive(letter)) << system_->Logs();
  app.ExitInstance();
}

TEST_F(CofferdeskStart, TheStartRegistersTheDriverAgainWhenItsRegistrationWasDeleted) {
  if (!Ready()) return;
  ServiceControl scm;
  ASSERT_TRUE(scm.Stop(kVaultServiceName));
  ASSERT_TRUE(scm.Stop(kDriverServiceName));
  ASSERT_TRUE(WaitFor([&] { return !scm.IsRunning(kDriverServiceName) && !scm.IsRunning(kVaultServiceName); }));
  ASSERT_TRUE(scm.Delete(kDriverServiceName));
  ASSERT_FALSE(scm.Start(kDriverServiceName)) << "the registration is gone";

  DialogAnswers answers;
  answers.Then([](QWidget* dialog) {
    Type(dialog, 1056, QStringLiteral("master one"));
    Type(dialog, 1025, QStringLiteral("master one"));
    Press(dialog, 1086);
  });
  CEncryptGUIApp app;
  app.SetNewVaultWizard({});  // the wizard's own tests drive it
  ASSERT_TRUE(app.Construct());
  ASSERT_TRUE(app.InitInstance()) << system_->Logs();
  EXPECT_TRUE(scm.IsRunning(kDriverServiceName));
  EXPECT_TRUE(scm.IsRunning(kVaultServiceName));
  EXPECT_TRUE(ServiceControl::DriverAnswers());
  app.ExitInstance();
}

}  // namespace
}  // namespace quillet::ui
