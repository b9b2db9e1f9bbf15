/*
 * Builds the two master-password dialogs from the shared layout pieces. CMasterPassword accepts on
 * Login with no check of its own. CCreateMasterPassword sends OK through OnOk, which closes only
 * when CheckNewMasterPassword returns no refusal. Both move focus into the password edit on the
 * first showing only. The caller reads Password, and Confirmation where there is one, after exec
 * returns Accepted.
 */
#include "desktop/ui/dialogs/password_dialogs.h"

#include <QVBoxLayout>

#include "desktop/app/password_rules.h"
#include "desktop/ui/base/message_box.h"
#include "desktop/ui/dialogs/dialog_layout.h"

namespace quillet::ui {

CMasterPassword::CMasterPassword(const UiEnvironment& env, QWidget* parent, ProgramSettings* loginCounter)
    : CLanguageDialog(env, parent), loginCounter_(loginCounter) {
  password_ = PasswordEdit(kPasswordEdit, this);
  auto* login = WithId(new QPushButton(QStringLiteral("Login"), this), kLogin);
  auto* cancel = WithId(new QPushButton(QStringLiteral("Cancel"), this), kCancel);
  auto* grid = new QGridLayout;
  AddRow(grid, QStringLiteral("Password:"), password_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(ButtonRow(login, cancel));
  // Login accepts at once, so an empty entry closes the dialog too; judging the text is left to
  // whoever called exec.
  connect(login, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  Translate();
  setWindowTitle(env.DialogCaption(kCaption));
}

std::u16string CMasterPassword::Password() const { return password_->text().toStdU16String(); }

void CMasterPassword::showEvent(QShowEvent* event) {
  CLanguageDialog::showEvent(event);
  // showEvent runs on every showing, including after a hide. The flag keeps the login count and
  // the focus change to the first one, so showing the dialog again does not count a second login.
  if (initialised_) return;
  initialised_ = true;
  if (loginCounter_ != nullptr) CountLoginShown(*loginCounter_);
  password_->setFocus();
}

CCreateMasterPassword::CCreateMasterPassword(const UiEnvironment& env, QWidget* parent)
    : CLanguageDialog(env, parent) {
  password_ = PasswordEdit(kPasswordEdit, this);
  confirmation_ = PasswordEdit(kConfirmEdit, this);
  auto* ok = WithId(new QPushButton(QStringLiteral("OK"), this), kOk);
  auto* cancel = WithId(new QPushButton(QStringLiteral("Cancel"), this), kCancel);
  auto* grid = new QGridLayout;
  AddRow(grid, QStringLiteral("Password:"), password_);
  AddRow(grid, QStringLiteral("Confirm password:"), confirmation_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Please create a master password for all of your vaults:"), this));
  layout->addLayout(grid);
  auto* note = new QLabel(QStringLiteral("Your master password can be used to lock/unlock any vault created"), this);
  note->setWordWrap(true);
  layout->addWidget(note);
  layout->addLayout(ButtonRow(ok, cancel));
  // OK goes to OnOk instead of accept, so a refused entry keeps the dialog open. Enter presses the
  // default OK button and takes the same path.
  connect(ok, &QPushButton::clicked, this, &CCreateMasterPassword::OnOk);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  Translate();
  setWindowTitle(env.DialogCaption(kCaption));
}

std::u16string CCreateMasterPassword::Password() const { return password_->text().toStdU16String(); }

std::u16string CCreateMasterPassword::Confirmation() const { return confirmation_->text().toStdU16String(); }

bool CCreateMasterPassword::OnOk() {
  // The optional holds the message to show when a rule fails; an empty one means the pair is
  // accepted.
  if (const auto refusal = CheckNewMasterPassword(Password(), Confirmation())) {
    // Both edits keep what was typed, so the user can correct the entry and press OK again.
    ShowMessageBox(this, env(), *refusal);
    return false;
  }
  accept();
  return true;
}

void CCreateMasterPassword::showEvent(QShowEvent* event) {
  CLanguageDialog::showEvent(event);
  if (initialised_) return;
  initialised_ = true;
  // Focus goes to the first edit, not the confirmation, and only on the first showing.
  password_->setFocus();
}

}  // namespace quillet::ui
