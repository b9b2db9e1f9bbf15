/*
 * Collects the new password, its confirmation and the master password. On OK it starts
 * ChangeVaultPasswordJob through runner_, with the dialog itself acting as the progress sink and
 * the prompts. Report opens the progress window on the first report. ShowMessage notes a refused
 * master password before passing the message on to prompts_. Finished, the runner's completion
 * callback, closes that window, re-enables the buttons and either accepts or moves the focus.
 * While the job runs, reject and closeEvent do nothing.
 */
#include "desktop/ui/dialogs/change_local_password.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "desktop/app/local_password_change.h"
#include "desktop/app/password_rules.h"
#include "desktop/ui/base/qt_dispatcher.h"
#include "desktop/ui/dialogs/dialog_layout.h"
#include "desktop/ui/dialogs/format_progress_dialog.h"

namespace quillet::ui {

CChangeLocalPassword::CChangeLocalPassword(const UiEnvironment& env, const CoreContext& context,
                                           std::u16string vaultId, std::u16string imagePath, QWidget* parent)
    : CLanguageDialog(env, parent),
      context_(context),
      vaultId_(std::move(vaultId)),
      imagePath_(std::move(imagePath)),
      prompts_(env, this),
      runner_(GuiThread(), *this, *this) {
  password_ = PasswordEdit(kPasswordEdit, this);
  confirmation_ = PasswordEdit(kConfirmEdit, this);
  masterPassword_ = PasswordEdit(kMasterPasswordEdit, this);
  ok_ = WithId(new QPushButton(QStringLiteral("OK"), this), kOk);
  cancel_ = WithId(new QPushButton(QStringLiteral("Cancel"), this), kCancel);
  auto* grid = new QGridLayout;
  AddRow(grid, QStringLiteral("New password:"), password_);
  AddRow(grid, QStringLiteral("Confirm password:"), confirmation_);
  AddRow(grid, QStringLiteral("Master password:"), masterPassword_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(ButtonRow(ok_, cancel_));
  connect(ok_, &QPushButton::clicked, this, &CChangeLocalPassword::OnOk);
  connect(cancel_, &QPushButton::clicked, this, &CChangeLocalPassword::reject);
  Translate();
  setWindowTitle(QStringLiteral("New local password"));
}

CChangeLocalPassword::~CChangeLocalPassword() = default;

bool CChangeLocalPassword::OnOk() {
  if (runner_.Running()) return false;
  LocalPasswordFields fields{password_->text().toStdU16String(), confirmation_->text().toStdU16String(),
                             masterPassword_->text().toStdU16String()};
  // An empty master password counts as refused from the start, so Finished focuses the master
  // edit.
  masterRefused_ = fields.masterPassword.empty();
  // Both buttons stay disabled until Finished, or until a failed Start below re-enables them.
  ok_->setEnabled(false);
  cancel_->setEnabled(false);
  // The job writes into result_, a member, which Finished then reads.
  if (!runner_.Start(ChangeVaultPasswordJob(context_, vaultId_, imagePath_, std::move(fields), &result_),
                     [this] { Finished(); })) {
    ok_->setEnabled(true);
    cancel_->setEnabled(true);
    return false;
  }
  return true;
}

void CChangeLocalPassword::Report(const JobProgress& progress) {
  if (!progressWindow_) {
    progressWindow_ = std::make_unique<CFormatProgressDialog>(env(), this);
    progressWindow_->setWindowTitle(env().Text(kChangingLocalPassword));
    progressWindow_->SetRange(0, 100);
    progressWindow_->show();
    // The progress window is centred on the dialog once it is shown.
    progressWindow_->move(geometry().center() - progressWindow_->rect().center());
  }
  // Only reports out of 100 move the bar: done = 40 with total = 100 sets it to 40.
  if (progress.total == 100) progressWindow_->SetPos(int(progress.done));
}

void CChangeLocalPassword::ShowMessage(const Message& message) {
  // A refusal of the master password marks the master edit as the one to focus.
  if (message.kind == Message::Kind::String && message.id == kInvalidMasterPasswordEntered) masterRefused_ = true;
  prompts_.ShowMessage(message);
}

void CChangeLocalPassword::Finished() {
  progressWindow_.reset();
  ok_->setEnabled(true);
  cancel_->setEnabled(true);
  if (result_.changed) {
    accept();
    return;
  }
  // A refused entry: the master password when it was missing or wrong, else the new password.
  // A change the service refused leaves the entry as typed.
  if (result_.status == 0) (masterRefused_ ? masterPassword_ : password_)->setFocus();
}

void CChangeLocalPassword::reject() {
  // Cancel is ignored while the job runs.
  if (runner_.Running()) return;
  CLanguageDialog::reject();
}

void CChangeLocalPassword::closeEvent(QCloseEvent* event) {
  // Closing the window is refused while the job runs.
  if (runner_.Running()) {
    event->ignore();
    return;
  }
  CLanguageDialog::closeEvent(event);
}

}  // namespace quillet::ui
