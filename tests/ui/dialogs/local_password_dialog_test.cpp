/*
 * Runs the dialog that re-enciphers one vault under a new local password, against a fake service
 * whose change call can be held back. OnOk starts the checks and returns at once. OK and Cancel
 * stay disabled while Changing holds, the service verifies the master password, and then the new
 * password's rules are applied. Only after that does the change run, under a non-modal progress
 * window. The tests hold the service to catch that window mid-change, read the fake's call log and
 * the image's stored password, and wait on the event loop for each outcome.
 */
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <condition_variable>
#include <mutex>

#include "desktop/ui/base/accessibility.h"
#include "desktop/ui/dialogs/change_local_password.h"
#include "desktop/ui/dialogs/format_progress_dialog.h"
#include "tests/ui/dialogs/dialog_test_support.h"

namespace quillet::ui {
namespace {

// The fake service, holding each re-encipherment until the test lets it go on.
class HeldBackend : public test::FakeVaultBackend {
 public:
  // Blocks the calling thread until Release; the predicate also covers a Release that came before
  // the wait, and spurious wakeups. The call must run off the test's thread, or WaitFor in the
  // progress test could never see the window while the service is held.
  platform::Win32Error ChangeVaultPassword(const std::u16string& masterPassword, const std::u16string& newVaultPassword,
                                           const std::u16string& imagePath, const std::u16string& vaultId,
                                           uint32_t window) override {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [this] { return !held_; });
    return FakeVaultBackend::ChangeVaultPassword(masterPassword, newVaultPassword, imagePath, vaultId, window);
  }
  void Hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
};

class LocalPasswordDialog : public test::DialogTest {
 protected:
  LocalPasswordDialog() {
    // heldContext runs over held, not the base backend, so held needs the same database and master
    // password settings.
    held.databaseExists = true;
    held.master = u"master1";
    imagePath = root.root() + "/vault.cfx";
    vaultId = held.AddImage(imagePath, u"oldpass");
  }

  std::unique_ptr<CChangeLocalPassword> Open() {
    // Widens the path one char to one char16_t.
    auto dialog = std::make_unique<CChangeLocalPassword>(english.env, heldContext, vaultId,
                                                          std::u16string(imagePath.begin(), imagePath.end()));
    dialog->show();
    return dialog;
  }
  static void Enter(CChangeLocalPassword& dialog, const QString& fresh, const QString& confirmation,
                    const QString& master) {
    dialog.Control<QLineEdit>(CChangeLocalPassword::kPasswordEdit)->setText(fresh);
    dialog.Control<QLineEdit>(CChangeLocalPassword::kConfirmEdit)->setText(confirmation);
    dialog.Control<QLineEdit>(CChangeLocalPassword::kMasterPasswordEdit)->setText(master);
  }
  bool ServiceAskedToChange() const {
    for (const auto& call : held.calls) {
      // rfind at position 0 matches only a call whose text begins with the name.
      if (call.rfind("ChangeVaultPassword", 0) == 0) return true;
    }
    return false;
  }

  HeldBackend held;
  CoreContext heldContext{held, corePrompts, login, VaultCatalogue(), 0, nullptr};
  std::string imagePath;
  std::u16string vaultId;
};

// The checks run in order: a master password at all, the service's verdict on it, then the new
// password's rules; the first refusal is the one shown, and the focus goes to what it concerns.
TEST_F(LocalPasswordDialog, ChecksRunInOrderAndARefusalKeepsTheDialogEditing) {
  const struct {
    QString fresh, confirmation, master;
    QString message;
    bool verified;     // the service was asked about the master password
    uint32_t focus;
  } cases[] = {
      {"abc", "xyz", "", "Password must have at least 6 characters", false, 1115},
      {"abc", "xyz", "wrong12", "Invalid master password entered", true, 1115},
      {"abc", "abc", "master1", "Password must have at least 6 characters", true, 1111},
      {"abcdef", "abcdeg", "master1", "Confirm password must be same as password", true, 1111},
  };
  // Each case reopens the dialog and clears the recorded boxes and calls, so the counts below
  // belong to that case alone.
  for (const auto& c : cases) {
    boxes.clear();
    held.calls.clear();
    auto dialog = Open();
    Enter(*dialog, c.fresh, c.confirmation, c.master);
    // OnOk returns at once. Both buttons stay disabled until the checks end and are enabled again
    // after a refusal.
    ASSERT_TRUE(dialog->OnOk());
    EXPECT_FALSE(dialog->Control(CChangeLocalPassword::kOk)->isEnabled());
    EXPECT_FALSE(dialog->Control(CChangeLocalPassword::kCancel)->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return !dialog->Changing(); }));
    const std::string label = c.master.toStdString() + "/" + c.fresh.toStdString();
    ASSERT_EQ(boxes.size(), 1u) << label;
    EXPECT_EQ(boxes[0].text, c.message) << label;
    // With an empty master password the service is never called; otherwise exactly one call is
    // recorded, and it is not a change.
    EXPECT_EQ(held.calls.size(), c.verified ? 1u : 0u) << label;
    EXPECT_FALSE(ServiceAskedToChange()) << label;
    EXPECT_TRUE(dialog->isVisible()) << label;
    EXPECT_EQ(dialog->ProgressWindow(), nullptr) << "no progress before the checks pass";
    EXPECT_TRUE(dialog->Control(CChangeLocalPassword::kOk)->isEnabled());
    EXPECT_TRUE(dialog->Control(CChangeLocalPassword::kCancel)->isEnabled());
    EXPECT_EQ(dialog->focusWidget(), dialog->Control(c.focus)) << label;
  }
  // A wrong master password is an error box, owned by the dialog.
  boxes.clear();
  auto dialog = Open();
  Enter(*dialog, "abcdef", "abcdef", "wrong12");
  dialog->OnOk();
  ASSERT_TRUE(WaitFor([&] { return !dialog->Changing(); }));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Quillet - Error");
  EXPECT_EQ(boxes[0].icon, MessageIcon::Error);
}

TEST_F(LocalPasswordDialog, TheServicesPercentagesMoveTheProgressWindowsBar) {
  auto dialog = Open();
  Enter(*dialog, "newpass", "newpass", "master1");
  // Held before OK, so the change blocks inside the service and the progress window stays up long
  // enough to be inspected.
  held.Hold();
  ASSERT_TRUE(dialog->OnOk());
  ASSERT_TRUE(WaitFor([&] { return dialog->ProgressWindow() != nullptr; }));
  CFormatProgressDialog* window = dialog->ProgressWindow();
  EXPECT_EQ(window->windowTitle(), "Changing local password for vault, please wait...");
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->isModal());
  auto* bar = window->Control<QProgressBar>(CFormatProgressDialog::kProgressBar);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 100);
  EXPECT_TRUE(UnnamedControls(window).isEmpty()) << UnnamedControls(window).join(", ").toStdString();
  std::vector<int> positions;
  // Connected only now, so positions records just the values set after the release: 50, then 100.
  QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) { positions.push_back(value); });
  // Cancel does nothing while the service works.
  dialog->reject();
  EXPECT_TRUE(dialog->isVisible());
  held.Release();
  ASSERT_TRUE(WaitFor([&] { return !dialog->isVisible(); }));
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(positions, (std::vector<int>{50, 100}));
  // After success the progress window is gone and the image holds the new password.
  EXPECT_EQ(dialog->ProgressWindow(), nullptr);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(held.ImageAt(imagePath)->vaultPassword, u"newpass");
}

TEST_F(LocalPasswordDialog, AnEmptyNewPasswordIsSentAsIs) {
  auto dialog = Open();
  // Unlike "abc" in the first test, an empty new password passes the rules and is sent to the
  // service unchanged.
  Enter(*dialog, "", "", "master1");
  ASSERT_TRUE(dialog->OnOk());
  ASSERT_TRUE(WaitFor([&] { return !dialog->isVisible(); }));
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(dialog->Result().changed);
  EXPECT_EQ(held.ImageAt(imagePath)->vaultPassword, u"");
}

TEST_F(LocalPasswordDialog, AChangeTheServiceRefusesIsShownAndTheDialogEditsAgain) {
  // Makes the fake's ChangeVaultPassword fail with error 5. The expected text comes from the same
  // MessageText lookup, so the check does not depend on its wording.
  held.failures["ChangeVaultPassword"] = {5};
  auto dialog = Open();
  Enter(*dialog, "newpass", "newpass", "master1");
  ASSERT_TRUE(dialog->OnOk());
  ASSERT_TRUE(WaitFor([&] { return !dialog->Changing(); }));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, ToQ(MessageText(Message::FromError(5), english.strings)));
  EXPECT_EQ(boxes[0].caption, "Quillet - Error");
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->ProgressWindow(), nullptr);
  EXPECT_TRUE(dialog->Control(CChangeLocalPassword::kOk)->isEnabled());
  // A refused change leaves the old password in place.
  EXPECT_EQ(held.ImageAt(imagePath)->vaultPassword, u"oldpass");
  EXPECT_TRUE(UnnamedControls(dialog.get()).isEmpty()) << UnnamedControls(dialog.get()).join(", ").toStdString();
}

}  // namespace
}  // namespace quillet::ui
