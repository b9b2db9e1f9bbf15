/*
 * Checks the master-password dialogs: creation with its length and confirmation rules, entry
 * through the program's prompts with the login counter, and change through the core context with
 * the service's verdict. Modal dialogs opened by core calls are answered by AnswerModal, from a
 * zero-delay timer that fires inside their own event loop. Dialogs shown directly are driven with
 * Type and Click. Refusals are read from the recorded message boxes, and the dialog must still be
 * visible after each one.
 */
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "desktop/app/master_password.h"
#include "desktop/app/program_settings.h"
#include "desktop/ui/base/accessibility.h"
#include "desktop/ui/dialogs/change_master_password.h"
#include "desktop/ui/dialogs/password_dialogs.h"
#include "desktop/ui/dialogs/qt_user_prompts.h"
#include "tests/ui/dialogs/dialog_test_support.h"

namespace quillet::ui {
namespace {

using test::DialogTest;

// A failing ASSERT inside this void helper ends only the helper; the calling test carries on.
void Type(QWidget* dialog, uint32_t id, const QString& text) {
  auto* edit = qobject_cast<QLineEdit*>(FindControl(dialog, id));
  ASSERT_NE(edit, nullptr) << id;
  edit->setText(text);
}

void Click(QWidget* dialog, uint32_t id) {
  auto* button = qobject_cast<QPushButton*>(FindControl(dialog, id));
  ASSERT_NE(button, nullptr) << id;
  QTest::mouseClick(button, Qt::LeftButton);
}

// Answers the next modal dialog from the event loop once it runs: `answer` fills and presses it.
template <typename Dialog>
void AnswerModal(std::function<void(Dialog*)> answer) {
  // The core call that follows blocks while the dialog runs modally, so this lambda fires inside
  // that run and finds the dialog as the active modal widget. answer is captured by value because
  // AnswerModal has returned long before the timer fires.
  QTimer::singleShot(0, [answer] {
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    answer(dialog);
  });
}

class PasswordDialogs : public DialogTest {};

TEST_F(PasswordDialogs, CreateMasterPasswordKeepsItsRulesBeforeClosing) {
  const struct {
    QString password, confirmation;
    uint32_t message;  // 0: accepted
  } cases[] = {
      {"abcde", "abcde", 204},
      {"", "", 204},
      {"abcdef", "abcdeg", 205},
      {"abcdef", "ABCDEF", 205},  // compared exactly
      {"abcdef", "abcdef", 0},
  };
  // Five characters and an empty entry are both refused with text 204. A mismatch, even one of
  // letter case only, is refused with 205.
  for (const auto& c : cases) {
    boxes.clear();
    CCreateMasterPassword dialog(english.env);
    dialog.show();
    Type(&dialog, CCreateMasterPassword::kPasswordEdit, c.password);
    Type(&dialog, CCreateMasterPassword::kConfirmEdit, c.confirmation);
    Click(&dialog, CCreateMasterPassword::kOk);
    if (c.message == 0) {
      EXPECT_TRUE(boxes.empty()) << c.password.toStdString();
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
      // Only the accepted case reaches here, and its password is "abcdef".
      EXPECT_EQ(dialog.Password(), u"abcdef");
    } else {
      ASSERT_EQ(boxes.size(), 1u) << c.password.toStdString();
      EXPECT_EQ(boxes[0].text, Text(c.message));
      // Rule refusals use the Information caption, unlike the service's refusals, which are
      // errors.
      EXPECT_EQ(boxes[0].caption, "Quillet - Information");
      EXPECT_TRUE(dialog.isVisible()) << "a refused entry keeps the dialog open";
    }
  }
}

TEST_F(PasswordDialogs, CaptionsFocusMaskingAndNames) {
  CMasterPassword enter(english.env);
  CCreateMasterPassword create(english.env);
  CChangeMasterPassword change(english.env, context);
  const struct {
    QDialog* dialog;
    QString caption;
    uint32_t firstEdit;
    std::vector<uint32_t> edits;
  } cases[] = {
      {&enter, "Quillet - Please enter your password", 1049, {1049}},
      {&create, "Quillet - Create master password", 1056, {1056, 1025}},
      {&change, "Quillet - Change master password", 1060, {1060, 1026, 1061}},
  };
  // Each dialog must open with focus on its first edit, mask every password edit and leave no
  // control unnamed.
  for (const auto& c : cases) {
    c.dialog->show();
    EXPECT_EQ(c.dialog->windowTitle(), c.caption);
    EXPECT_EQ(c.dialog->focusWidget(), FindControl(c.dialog, c.firstEdit)) << c.caption.toStdString();
    for (uint32_t id : c.edits) {
      auto* edit = qobject_cast<QLineEdit*>(FindControl(c.dialog, id));
      ASSERT_NE(edit, nullptr) << id;
      EXPECT_EQ(edit->echoMode(), QLineEdit::Password) << id;
    }
    EXPECT_TRUE(UnnamedControls(c.dialog).isEmpty()) << UnnamedControls(c.dialog).join(", ").toStdString();
  }
  for (uint32_t id : {1090u, 1091u}) EXPECT_NE(FindControl(&enter, id), nullptr) << id;
  for (uint32_t id : {1086u, 1087u}) EXPECT_NE(FindControl(&create, id), nullptr) << id;
  for (uint32_t id : {1082u, 1083u}) EXPECT_NE(FindControl(&change, id), nullptr) << id;
  EXPECT_FALSE(enter.windowIcon().isNull());
}

// The core's AskMasterPassword counts each login dialog; the program's prompts leave the count
// to it, so one dialog is one count.
TEST_F(PasswordDialogs, TheLoginDialogThroughTheCoreIsCountedOnce) {
  ProgramSettings settings;
  QtUserPrompts prompts(english.env);
  CoreContext counted{backend, prompts, login, VaultCatalogue(), 0, &settings};
  AnswerModal<CMasterPassword>([](CMasterPassword* dialog) {
    Type(dialog, CMasterPassword::kPasswordEdit, "master1");
    Click(dialog, CMasterPassword::kLogin);
  });
  // AskMasterPassword shows one dialog, and the counter reads 1, not 2.
  EXPECT_EQ(AskMasterPassword(counted), std::optional<std::u16string>(u"master1"));
  EXPECT_EQ(settings.Get("numLoginShown"), "1");

  AnswerModal<CMasterPassword>([](CMasterPassword* dialog) { Click(dialog, CMasterPassword::kCancel); });
  // A cancelled dialog still counts, so the counter reaches 2 and no password is returned.
  EXPECT_EQ(AskMasterPassword(counted), std::nullopt);
  EXPECT_EQ(settings.Get("numLoginShown"), "2");

  // Shown on its own with a counter, the dialog counts itself.
  CMasterPassword alone(english.env, nullptr, &settings);
  alone.show();
  EXPECT_EQ(settings.Get("numLoginShown"), "3");
}

TEST_F(PasswordDialogs, NewMasterPasswordThroughThePromptsStaysOpenUntilTheRulesHold) {
  QtUserPrompts prompts(english.env);
  CoreContext core{backend, prompts, login, VaultCatalogue(), 0, nullptr};
  AnswerModal<CCreateMasterPassword>([this](CCreateMasterPassword* dialog) {
    Type(dialog, CCreateMasterPassword::kPasswordEdit, "12345");
    Type(dialog, CCreateMasterPassword::kConfirmEdit, "12345");
    Click(dialog, CCreateMasterPassword::kOk);
    // The five-character entry is refused within the same modal run and the dialog stays open; the
    // second entry closes it.
    EXPECT_TRUE(dialog->isVisible());
    Type(dialog, CCreateMasterPassword::kPasswordEdit, "123456");
    Type(dialog, CCreateMasterPassword::kConfirmEdit, "123456");
    Click(dialog, CCreateMasterPassword::kOk);
  });
  EXPECT_EQ(AskNewMasterPassword(core), std::optional<std::u16string>(u"123456"));
  // Only the refusal showed a box, with text 204.
  EXPECT_EQ(BoxTexts(), std::vector<QString>{Text(204)});
}

class ChangeMasterPasswordDialog : public DialogTest {
 protected:
  void Enter(CChangeMasterPassword& dialog, const QString& old, const QString& fresh, const QString& confirmation) {
    Type(&dialog, CChangeMasterPassword::kOldPasswordEdit, old);
    Type(&dialog, CChangeMasterPassword::kNewPasswordEdit, fresh);
    Type(&dialog, CChangeMasterPassword::kConfirmEdit, confirmation);
  }
};

TEST_F(ChangeMasterPasswordDialog, RefusalsKeepItOpenAndOkWaitsForTheService) {
  const struct {
    QString old, fresh, confirmation;
    QString message;
  } cases[] = {
      {"wrong1", "newpass", "newpass", "Wrong master password"},
      {"master1", "short", "short", "Password must have at least 6 characters"},
      {"master1", "newpass", "newpasx", "Confirm password must be same as password"},
  };
  // A wrong old password, a short new one and a mismatched confirmation each give exactly one box
  // and leave the dialog open.
  for (const auto& c : cases) {
    boxes.clear();
    CChangeMasterPassword dialog(english.env, context);
    dialog.show();
    Enter(dialog, c.old, c.fresh, c.confirmation);
    auto* ok = FindControl(&dialog, CChangeMasterPassword::kOk);
    ASSERT_TRUE(dialog.OnOk());
    // The check goes to the service, and OK stays disabled until Changing clears.
    EXPECT_FALSE(ok->isEnabled()) << "OK waits for the service";
    ASSERT_TRUE(WaitFor([&] { return !dialog.Changing(); }));
    EXPECT_EQ(BoxTexts(), std::vector<QString>{c.message});
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(ok->isEnabled());
  }
  // None of the refusals changed the service's master password or confirmed the login.
  EXPECT_EQ(backend.master, u"master1");
  EXPECT_FALSE(login.confirmed);
}

TEST_F(ChangeMasterPasswordDialog, AChangeTheServiceMakesClosesWithTheNewPasswordCurrent) {
  CChangeMasterPassword dialog(english.env, context);
  dialog.show();
  Enter(dialog, "master1", "newpass", "newpass");
  // A real click on OK, so the button's own path closes the dialog once the service agrees.
  Click(&dialog, CChangeMasterPassword::kOk);
  ASSERT_TRUE(WaitFor([&] { return !dialog.isVisible(); }));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(boxes.empty());
  // Success updates both the service and the login state, and marks the login confirmed.
  EXPECT_EQ(backend.master, u"newpass");
  EXPECT_EQ(login.masterPassword, u"newpass");
  EXPECT_TRUE(login.confirmed);
}

TEST_F(ChangeMasterPasswordDialog, AChangeTheServiceRefusesIsShownWithItsError) {
  // The fake's ChangeMasterPassword fails with error 5. The box shows that error's message with
  // the error icon, and the old password stays.
  backend.failures["ChangeMasterPassword"] = {5};
  CChangeMasterPassword dialog(english.env, context);
  dialog.show();
  Enter(dialog, "master1", "newpass", "newpass");
  ASSERT_TRUE(dialog.OnOk());
  ASSERT_TRUE(WaitFor([&] { return !dialog.Changing(); }));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, ToQ(MessageText(Message::FromError(5), english.strings)));
  EXPECT_EQ(boxes[0].icon, MessageIcon::Error);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(backend.master, u"master1");
}

}  // namespace
}  // namespace quillet::ui
