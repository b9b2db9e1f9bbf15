/*
 * Exercises the preferences dialog over a settings store kept in a machine-level registry key, the
 * fake driver in the shared context, and a callback that records each tray request. The tests load
 * values through the store, read them back raw from the key with Stored, and pull the idle times
 * sent from the fake's call log. OK validates the controls, writes every setting, sends the lock
 * time and tells the tray, then closes asynchronously. A refusal or Cancel writes, sends and tells
 * nothing.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "desktop/app/settings_store.h"
#include "desktop/ui/base/accessibility.h"
#include "desktop/ui/dialogs/change_master_password.h"
#include "desktop/ui/dialogs/preferences_dialog.h"
#include "platform/registry.h"
#include "tests/ui/dialogs/dialog_test_support.h"

namespace quillet::ui {
namespace {

class PreferencesDialog : public test::DialogTest {
 protected:
  std::unique_ptr<CPreferencesDialog> Open() {
    // Each tray request is appended to trayCalls, so both their order and their count can be
    // checked.
    auto dialog = std::make_unique<CPreferencesDialog>(english.env, store, context,
                                                        [this](bool show) { trayCalls.push_back(show); });
    dialog->show();
    return dialog;
  }
  // OK, and the event loop until the dialog has closed.
  bool PressOk(CPreferencesDialog& dialog) {
    QTest::mouseClick(dialog.Control<QPushButton>(CPreferencesDialog::kOk), Qt::LeftButton);
    // True only if the dialog closed within the wait and was accepted rather than cancelled.
    return WaitFor([&] { return !dialog.isVisible(); }) && dialog.result() == QDialog::Accepted;
  }
  // Every value of the settings key, as text.
  std::map<std::string, std::string> Stored() const {
    std::map<std::string, std::string> values;
    for (const char* name : {"HotKey", "CheckForUpdates", "ShowInTray", "LockALLDrives", "LockAfterMin",
                             "DefaultVaultPath", "SMTPLogin", "SMTPPassword", "SMTPPort", "SMTPServer", "SMTPFrom",
                             "PerformSMTPAuth"}) {
      platform::RegistryValue value;
      // A value missing from the key is left out of the map, so an empty map means nothing is
      // stored. The bytes are taken as text as they stand.
      if (key.QueryValue(name, &value) == 0) values[name] = std::string(value.data.begin(), value.data.end());
    }
    return values;
  }
  std::vector<uint64_t> IdleTimesSent() const {
    std::vector<uint64_t> sent;
    for (const auto& call : backend.calls) {
      // "SetIdleTime " is 12 characters long, so the number starts at offset 12.
      if (call.rfind("SetIdleTime ", 0) == 0) sent.push_back(std::stoull(call.substr(12)));
    }
    return sent;
  }

  SettingsStore store;
  // Opens the key the store writes, so the tests see exactly what it stored.
  platform::RegistryKey key{platform::Hive::LocalMachine, SettingsStore::kKeyPath};
  std::vector<bool> trayCalls;
};

TEST_F(PreferencesDialog, OpensWithTheStoredSettingsOnThePagesAndEveryControlNamed) {
  store.SetHotKey("F9");
  store.SetShowInTray(1);
  store.SetCheckForUpdates(0);
  store.SetLockAllDrives(0);
  store.SetLockAfterMin("30");
  store.SetDefaultVaultPath("/home/ann/vaults");
  store.SetSmtpServer("mail.example.org");
  store.SetSmtpPort(587);
  store.SetSmtpFrom("ann@example.org");
  store.SetPerformSmtpAuth(0);
  store.SetSmtpLogin("ann");
  store.SetSmtpPassword("secret");
  auto dialog = Open();
  EXPECT_EQ(dialog->windowTitle(), "Quillet - Preferences");
  EXPECT_EQ(dialog->Control<QComboBox>(1017)->currentText(), "F9");
  // The checked states follow from the stored values: with CheckForUpdates 0, box 1009 is checked,
  // as the checkbox test further down also shows.
  EXPECT_TRUE(dialog->Control<QCheckBox>(1008)->isChecked());
  EXPECT_TRUE(dialog->Control<QCheckBox>(1009)->isChecked());
  EXPECT_FALSE(dialog->Control<QCheckBox>(1011)->isChecked());
  EXPECT_EQ(dialog->Control<QComboBox>(1014)->currentText(), "30");
  EXPECT_EQ(dialog->Control<QLineEdit>(1063)->text(), "/home/ann/vaults");
  EXPECT_EQ(dialog->Control<QLineEdit>(1074)->text(), "mail.example.org");
  EXPECT_EQ(dialog->Control<QLineEdit>(1075)->text(), "587");
  EXPECT_EQ(dialog->Control<QLineEdit>(1081)->text(), "ann@example.org");
  EXPECT_EQ(dialog->Control<QLineEdit>(1077)->echoMode(), QLineEdit::Password);
  // Authentication off: login and password shown but disabled; a click turns them on.
  auto* login = dialog->Control<QLineEdit>(1076);
  auto* password = dialog->Control<QLineEdit>(1077);
  EXPECT_EQ(login->text(), "ann");
  EXPECT_FALSE(login->isEnabled());
  EXPECT_FALSE(password->isEnabled());
  dialog->SelectPage(CPreferencesDialog::Email);
  // The box lives on the Email page, so that page is shown before the click.
  QTest::mouseClick(dialog->Control<QCheckBox>(1012), Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_TRUE(login->isEnabled());
  EXPECT_TRUE(password->isEnabled());

  // The selector: three items in icon view, the first selected; a row shows its page alone.
  CPrefSelector* selector = dialog->selector();
  // The selector is found by control id 1; choosing a row switches pages, and only the chosen page
  // is visible.
  EXPECT_EQ(CtrlId(selector), 1u);
  EXPECT_EQ(selector->viewMode(), QListView::IconMode);
  ASSERT_EQ(selector->count(), 3);
  EXPECT_EQ(selector->item(0)->text(), "General");
  EXPECT_EQ(selector->item(1)->text(), "Security");
  EXPECT_EQ(selector->item(2)->text(), "Email");
  selector->setCurrentRow(1);
  EXPECT_EQ(dialog->CurrentPage(), CPreferencesDialog::Security);
  EXPECT_TRUE(dialog->security()->isVisible());
  EXPECT_FALSE(dialog->general()->isVisible());
  EXPECT_FALSE(dialog->email()->isVisible());
  EXPECT_TRUE(UnnamedControls(dialog.get()).isEmpty()) << UnnamedControls(dialog.get()).join(", ").toStdString();
}

TEST_F(PreferencesDialog, OkWithoutChangesRewritesEveryValueAndResendsTheIdleTime) {
  // After ReadAll and these setters, all 12 values exist in the key, as the assert below checks.
  store.ReadAll();
  store.SetLockAfterMin("5");
  store.SetPerformSmtpAuth(0);
  store.SetSmtpLogin("bob");
  store.SetSmtpPassword("pw");
  const auto before = Stored();
  ASSERT_EQ(before.size(), 12u);
  auto dialog = Open();
  // Values changed behind the dialog's back come back as the dialog shows them: every one is written.
  for (const auto& [name, value] : before) key.DeleteValue(name);
  ASSERT_TRUE(Stored().empty());
  ASSERT_TRUE(PressOk(*dialog));
  EXPECT_EQ(Stored(), before);
  // Five minutes go to the driver as 5 × 60 = 300 seconds.
  EXPECT_EQ(IdleTimesSent(), std::vector<uint64_t>{300});
  EXPECT_EQ(trayCalls, std::vector<bool>{false});
}

TEST_F(PreferencesDialog, TheLockAfterChoiceIsSentInSeconds) {
  const struct {
    const char* choice;
    uint64_t seconds;
  } cases[] = {{"10", 600}, {"None", 0}, {"60", 3600}, {"1", 60}};
  // Minutes times 60, so "10" gives 600 and "60" gives 3600, while "None" sends 0. The store keeps
  // the choice's text, not the seconds.
  for (const auto& c : cases) {
    backend.calls.clear();
    auto dialog = Open();
    auto* list = dialog->Control<QComboBox>(1014);
    list->setCurrentIndex(list->findText(c.choice));
    ASSERT_TRUE(PressOk(*dialog)) << c.choice;
    EXPECT_EQ(store.LockAfterMin(), c.choice);
    EXPECT_EQ(IdleTimesSent(), std::vector<uint64_t>{c.seconds}) << c.choice;
  }
}

TEST_F(PreferencesDialog, ABadPortKeepsTheDialogOpenAndWritesNothing) {
  const struct {
    const char* port;
    const char* message;  // null: accepted
    uint32_t stored;
  } cases[] = {
      {"25000", "Please enter an integer between 0 and 9999.", 0},
      {"", "Please enter a positive integer.", 0},
      {"9999", nullptr, 9999},
      {"0", nullptr, 0},
  };
  // 25000 exceeds 9999, and an empty port has its own message. 0 and 9999, the ends of the range,
  // are both accepted.
  for (const auto& c : cases) {
    boxes.clear();
    backend.calls.clear();
    // Reset each round, so a refused case is not confused with an earlier accepted one that stored
    // 9999 or 0.
    store.SetSmtpPort(25);
    store.SetHotKey("None");
    auto dialog = Open();
    // The hot key is changed too, so a refusal can be seen to write no field at all, not only the
    // port.
    dialog->Control<QComboBox>(1017)->setCurrentIndex(3);  // "F3"
    dialog->Control<QLineEdit>(1075)->setText(c.port);
    if (c.message == nullptr) {
      ASSERT_TRUE(PressOk(*dialog)) << c.port;
      EXPECT_EQ(store.SmtpPort(), c.stored);
      continue;
    }
    // OnOk returns false on a refused port. The box is shown, the Email page is selected, and
    // nothing is written, sent or told.
    ASSERT_FALSE(dialog->OnOk()) << c.port;
    EXPECT_EQ(BoxTexts(), std::vector<QString>{c.message});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->CurrentPage(), CPreferencesDialog::Email);
    EXPECT_EQ(store.SmtpPort(), 25u);
    EXPECT_EQ(store.HotKey(), "None");
    EXPECT_TRUE(IdleTimesSent().empty());
    EXPECT_TRUE(trayCalls.empty());
  }
  // Digits only: the edit takes no letters.
  auto dialog = Open();
  auto* port = dialog->Control<QLineEdit>(1075);
  port->clear();
  dialog->SelectPage(CPreferencesDialog::Email);
  QTest::keyClicks(port, "2a5");
  EXPECT_EQ(port->text(), "25");
}

TEST_F(PreferencesDialog, CheckBoxesStoreTheirSettingsAndTheTrayIsToldAtOnce) {
  store.SetShowInTray(1);
  store.SetCheckForUpdates(1);
  store.SetPerformSmtpAuth(1);
  store.SetSmtpLogin("carol");
  auto dialog = Open();
  dialog->Control<QCheckBox>(1008)->setChecked(false);
  dialog->Control<QCheckBox>(1009)->setChecked(true);
  dialog->SelectPage(CPreferencesDialog::Email);
  QTest::mouseClick(dialog->Control<QCheckBox>(1012), Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_FALSE(dialog->Control(1076)->isEnabled());
  EXPECT_FALSE(dialog->Control(1077)->isEnabled());
  dialog->Control<QLineEdit>(1076)->setText("dave");  // disabled, yet written
  ASSERT_TRUE(dialog->OnOk());
  EXPECT_EQ(trayCalls, std::vector<bool>{false}) << "told when OK is pressed, not when the driver answers";
  ASSERT_TRUE(WaitFor([&] { return !dialog->isVisible(); }));
  // Clearing box 1008 stores ShowInTray 0, and checking box 1009 stores CheckForUpdates 0.
  EXPECT_EQ(store.ShowInTray(), 0u);
  EXPECT_EQ(store.CheckForUpdates(), 0u);
  EXPECT_EQ(store.PerformSmtpAuth(), 0u);
  EXPECT_EQ(store.SmtpLogin(), "dave");

  trayCalls.clear();
  auto again = Open();
  // The second dialog loads what the first wrote. Reversing both boxes sends true to the tray and
  // stores CheckForUpdates 1.
  EXPECT_FALSE(again->Control<QCheckBox>(1008)->isChecked());
  EXPECT_TRUE(again->Control<QCheckBox>(1009)->isChecked());
  again->Control<QCheckBox>(1008)->setChecked(true);
  again->Control<QCheckBox>(1009)->setChecked(false);
  ASSERT_TRUE(PressOk(*again));
  EXPECT_EQ(trayCalls, std::vector<bool>{true});
  EXPECT_EQ(store.CheckForUpdates(), 1u);
}

TEST_F(PreferencesDialog, CancelChangesNothing) {
  store.SetHotKey("F2");
  auto dialog = Open();
  // Picks another hot key, which Cancel must not store.
  dialog->Control<QComboBox>(1017)->setCurrentIndex(5);
  QTest::mouseClick(dialog->Control<QPushButton>(CPreferencesDialog::kCancel), Qt::LeftButton);
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  EXPECT_EQ(store.HotKey(), "F2");
  EXPECT_TRUE(IdleTimesSent().empty());
  EXPECT_TRUE(trayCalls.empty());
}

TEST_F(PreferencesDialog, ChangeMasterPasswordRunsItsDialogWithTheProgramsContext) {
  auto dialog = Open();
  dialog->SelectPage(CPreferencesDialog::Security);
  bool shown = false;
  // Fires inside the nested modal's event loop once the button has opened it, fills the three
  // edits and calls OnOk directly.
  QTimer::singleShot(0, [&] {
    auto* change = qobject_cast<CChangeMasterPassword*>(QApplication::activeModalWidget());
    ASSERT_NE(change, nullptr);
    shown = true;
    change->Control<QLineEdit>(CChangeMasterPassword::kOldPasswordEdit)->setText("master1");
    change->Control<QLineEdit>(CChangeMasterPassword::kNewPasswordEdit)->setText("fresh12");
    change->Control<QLineEdit>(CChangeMasterPassword::kConfirmEdit)->setText("fresh12");
    change->OnOk();
  });
  QTest::mouseClick(dialog->Control<QPushButton>(CPrefSecurity::kChangeMasterPassword), Qt::LeftButton);
  // The click returns only after the change dialog has closed, so the new master password is
  // already in the service and in the login state.
  EXPECT_TRUE(shown);
  EXPECT_EQ(backend.master, u"fresh12");
  EXPECT_EQ(login.masterPassword, u"fresh12");
  // The change stands on its own: Preferences is still open, and its Cancel does not undo it.
  EXPECT_TRUE(dialog->isVisible());
}

}  // namespace
}  // namespace quillet::ui
