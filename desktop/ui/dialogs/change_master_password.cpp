/*
 * Shows three password edits. On OK it copies their texts into a job that runs the core's
 * ChangeMasterPassword through runner_, with prompts_ for messages and a NoProgress sink. The job
 * stores its outcome in a shared DialogOutcome, and the completion callback reads that to decide
 * whether to accept. Cancel and closing are ignored while the job runs. The old-password edit gets
 * the focus on the first show.
 */
#include "desktop/ui/dialogs/change_master_password.h"

#include <QCloseEvent>
#include <QVBoxLayout>
#include <memory>

#include "desktop/app/master_password.h"
#include "desktop/ui/base/qt_dispatcher.h"
#include "desktop/ui/dialogs/dialog_layout.h"
#include "desktop/vaults/vault_jobs.h"

namespace quillet::ui {

CChangeMasterPassword::CChangeMasterPassword(const UiEnvironment& env, const CoreContext& context, QWidget* parent)
    : CLanguageDialog(env, parent),
      context_(context),
      prompts_(env, this),
      runner_(GuiThread(), prompts_, progress_) {
  oldPassword_ = PasswordEdit(kOldPasswordEdit, this);
  newPassword_ = PasswordEdit(kNewPasswordEdit, this);
  confirmation_ = PasswordEdit(kConfirmEdit, this);
  ok_ = WithId(new QPushButton(QStringLiteral("OK"), this), kOk);
  cancel_ = WithId(new QPushButton(QStringLiteral("Cancel"), this), kCancel);
  auto* grid = new QGridLayout;
  AddRow(grid, QStringLiteral("Type old password:"), oldPassword_);
  AddRow(grid, QStringLiteral("Type new password:"), newPassword_);
  AddRow(grid, QStringLiteral("Confirm new password:"), confirmation_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(ButtonRow(ok_, cancel_));
  connect(ok_, &QPushButton::clicked, this, &CChangeMasterPassword::OnOk);
  connect(cancel_, &QPushButton::clicked, this, &CChangeMasterPassword::reject);
  Translate();
  setWindowTitle(env.DialogCaption(kCaption));
}

CChangeMasterPassword::~CChangeMasterPassword() = default;

bool CChangeMasterPassword::OnOk() {
  if (runner_.Running()) return false;
  // The outcome is shared by the job and the completion callback. It starts as StayOpen, so the
  // dialog closes only when the job sets Close.
  auto outcome = std::make_shared<DialogOutcome>(DialogOutcome::StayOpen);
  // The context and the three texts are copied by value when OK is pressed, so edits made during
  // the run do not reach the job.
  JobWork work = [base = context_, oldPassword = oldPassword_->text().toStdU16String(),
                  newPassword = newPassword_->text().toStdU16String(),
                  confirmation = confirmation_->text().toStdU16String(), outcome](JobContext& job) {
    CoreContext context = JobCoreContext(base, job);
    *outcome = ChangeMasterPassword(context, oldPassword, newPassword, confirmation);
  };
  // Only OK is disabled; Cancel stays enabled, but reject ignores it while the job runs.
  ok_->setEnabled(false);
  if (!runner_.Start(std::move(work), [this, outcome] {
        ok_->setEnabled(true);
        // Any outcome other than Close keeps the dialog open for another try.
        if (*outcome == DialogOutcome::Close) accept();
      })) {
    // If the job never started, OK is re-enabled at once, since the callback will not run.
    ok_->setEnabled(true);
    return false;
  }
  return true;
}

void CChangeMasterPassword::reject() {
  if (runner_.Running()) return;
  CLanguageDialog::reject();
}

void CChangeMasterPassword::showEvent(QShowEvent* event) {
  CLanguageDialog::showEvent(event);
  // initialised_ limits the focus to the first show, so later shows keep whatever edit the user
  // was in.
  if (initialised_) return;
  initialised_ = true;
  oldPassword_->setFocus();
}

void CChangeMasterPassword::closeEvent(QCloseEvent* event) {
  if (runner_.Running()) {
    event->ignore();
    return;
  }
  CLanguageDialog::closeEvent(event);
}

}  // namespace quillet::ui
