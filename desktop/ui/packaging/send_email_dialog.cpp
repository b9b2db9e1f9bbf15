/*
 * Builds the Send mail dialog's controls, tags each with its id through WithId, lays them out, and
 * sets the defaults: the EXE form checked and the subject taken from a message text. OnOk
 * validates in a fixed order: first the addressing through CheckMailAddressing, then the password
 * pair through CheckPackagePasswordFields. Only when both pass does it copy the entries into the
 * fields the getters return and accept. A refusal shows its message, moves focus to the edit it
 * concerns and leaves the dialog open.
 */
#include "desktop/ui/packaging/send_email_dialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "desktop/ui/packaging/package_password_check.h"
#include "desktop/packaging/mail_package_job.h"
#include "desktop/ui/base/message_box.h"
#include "desktop/ui/dialogs/dialog_layout.h"

namespace quillet::ui {

CSendEMailDialog::CSendEMailDialog(const UiEnvironment& env, QWidget* parent) : CLanguageDialog(env, parent) {
  auto* intro = WithId(new QLabel(QStringLiteral("Selected files will be encrypted with given password and send by "
                                                 "email as executable file."),
                                  this),
                       1051);
  intro->setWordWrap(true);
  recipientEdit_ = WithId(new QLineEdit(this), kRecipient);
  subjectEdit_ = WithId(new QLineEdit(this), kSubject);
  for (QLineEdit* edit : {recipientEdit_, subjectEdit_}) edit->setMaxLength(int(kMaxAddressText));
  passwordEdit_ = WithId(new QLineEdit(this), kPassword);
  confirmEdit_ = WithId(new QLineEdit(this), kConfirm);
  for (QLineEdit* edit : {passwordEdit_, confirmEdit_}) {
    edit->setEchoMode(QLineEdit::Password);
    // Both edits share the same limit, so a password and its confirmation are cut at the same
    // length.
    edit->setMaxLength(255);
  }
  // The group box is the radio buttons' common parent, which makes them exclusive of each other.
  auto* forms = new QGroupBox(this);
  exe_ = WithId(new QRadioButton(QStringLiteral("Self extracting EXE file"), forms), kExeForm);
  zip_ = WithId(new QRadioButton(QStringLiteral("Protected ZIP archive"), forms), kZipForm);
  auto* formsLayout = new QVBoxLayout(forms);
  formsLayout->addWidget(exe_);
  formsLayout->addWidget(zip_);
  auto* note = WithId(new QLabel(QStringLiteral("This option allows you to select a file from your vault and "
                                                "automatically encrypt it into a self extracting executable.  The "
                                                "self extracting executable can be emailed to anyone.  The file will "
                                                "only be able to be opened with the correct password."),
                                 this),
                      1129);
  note->setWordWrap(true);
  auto* ok = WithId(new QPushButton(QStringLiteral("OK"), this), kOk);
  auto* cancel = WithId(new QPushButton(QStringLiteral("Cancel"), this), kCancel);

  auto* grid = new QGridLayout;
  WithId(AddRow(grid, QStringLiteral("Email address to send to:"), recipientEdit_), 1050);
  WithId(AddRow(grid, QStringLiteral("Subject:"), subjectEdit_), 1105);
  WithId(AddRow(grid, QStringLiteral("Type password:"), passwordEdit_), 1031);
  WithId(AddRow(grid, QStringLiteral("Confirm password:"), confirmEdit_), 1046);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addLayout(grid);
  layout->addWidget(forms);
  layout->addWidget(note);
  layout->addLayout(ButtonRow(ok, cancel));
  connect(ok, &QPushButton::clicked, this, &CSendEMailDialog::OnOk);
  connect(cancel, &QPushButton::clicked, this, &CSendEMailDialog::reject);
  Translate();

  setWindowTitle(env.DialogCaption(kMsgSendMailTitle));
  exe_->setChecked(true);
  // The subject starts as the kMsgSharedFile text; the user may replace it.
  subjectEdit_->setText(env.Text(kMsgSharedFile));
}

bool CSendEMailDialog::OnOk() {
  // The lambda returns false so that each failed check can hand its result straight back from
  // OnOk.
  const auto refuse = [this](const Message& message, QLineEdit* focus) {
    ShowMessageBox(this, env(), message);
    focus->setFocus();
    return false;
  };
  // Only the subject and recipient are set, since they are all CheckMailAddressing looks at here;
  // the other MailRequest members stay at their defaults.
  MailRequest addressing;
  addressing.subject = FromQ(subjectEdit_->text());
  addressing.recipient = FromQ(recipientEdit_->text());
  if (const auto refusal = CheckMailAddressing(addressing)) {
    // Only the no-recipient refusal focuses the recipient edit; any other addressing refusal
    // focuses the subject.
    return refuse(*refusal, refusal->id == kMsgNoRecipient ? recipientEdit_ : subjectEdit_);
  }
  const std::u16string password = passwordEdit_->text().toStdU16String();
  // There are only two exclusive buttons and exe_ starts checked, so "not EXE" means ZIP.
  const PackageForm form = exe_->isChecked() ? PackageForm::Exe : PackageForm::Zip;
  std::string note;
  if (const auto refusal =
          CheckPackagePasswordFields(password, confirmEdit_->text().toStdU16String(), form, &note)) {
    return refuse(refusal->message, refusal->onConfirmation ? confirmEdit_ : passwordEdit_);
  }
  // A note is only a warning: once it is dismissed, the dialog still accepts.
  if (!note.empty()) ShowMessageBox(this, env(), Message::FromText(note, CaptionRole::Warning, MessageIcon::Warning));
  // The fields are written only after every check has passed, so a refused OK leaves the getters
  // returning their earlier values.
  recipient_ = addressing.recipient;
  subject_ = addressing.subject;
  password_ = password;
  form_ = form;
  accept();
  return true;
}

}  // namespace quillet::ui
