// New local password of one vault (the vault tree's Change password). OK runs the core's
// ChangeVaultPasswordJob: the checks (master password given, judged by the service, the new
// password's rules, in that order), then the service's re-encipherment, whose percentages move
// the bar of a modeless progress window. There is no stopping a change once the service has
// begun: both buttons stay disabled until it answers. A change the service refuses is shown with
// its error and the dialog returns to editing.
#pragma once

#include <memory>
#include <string>

#include "desktop/app/core_context.h"
#include "desktop/app/job.h"
#include "desktop/ui/base/language_dialog.h"
#include "desktop/ui/dialogs/qt_user_prompts.h"
#include "desktop/vaults/vault_jobs.h"

class QLineEdit;
class QPushButton;

namespace quillet::ui {

class CFormatProgressDialog;

class CChangeLocalPassword : public CLanguageDialog, private ProgressSink, private UserPrompts {
  Q_OBJECT
 public:
  static constexpr uint32_t kPasswordEdit = 1111;
  static constexpr uint32_t kConfirmEdit = 1022;
  static constexpr uint32_t kMasterPasswordEdit = 1115;
  static constexpr uint32_t kOk = 1113;
  static constexpr uint32_t kCancel = 1114;

  // The vault's DriveGUID and image path; `context`'s backend and login state must outlive the
  // dialog.
  CChangeLocalPassword(const UiEnvironment& env, const CoreContext& context, std::u16string vaultId,
                       std::u16string imagePath, QWidget* parent = nullptr);
  ~CChangeLocalPassword() override;

  // OK: starts the checks and the change; false when one is under way already.
  bool OnOk();
  bool Changing() const { return runner_.Running(); }
  // The progress window while the service re-enciphers the vault; null otherwise.
  CFormatProgressDialog* ProgressWindow() const { return progressWindow_.get(); }
  const VaultPasswordResult& Result() const { return result_; }

  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // The job's progress: the first report means the checks passed and the change has begun.
  void Report(const JobProgress& progress) override;
  // The job's messages, noted so that a refusal puts the focus on the edit it concerns.
  void ShowMessage(const Message& message) override;
  bool AskYesNo(const Message& question) override { return prompts_.AskYesNo(question); }
  std::optional<PasswordEntry> AskPassword(PasswordDialog dialog) override { return prompts_.AskPassword(dialog); }
  std::optional<std::string> ChoosePath(PathDialog dialog, const std::string& initial) override {
    return prompts_.ChoosePath(dialog, initial);
  }
  void Finished();

  CoreContext context_;
  std::u16string vaultId_;
  std::u16string imagePath_;
  QtUserPrompts prompts_;
  std::unique_ptr<CFormatProgressDialog> progressWindow_;
  VaultPasswordResult result_;
  bool masterRefused_ = false;
  JobRunner runner_;
  QLineEdit* password_;
  QLineEdit* confirmation_;
  QLineEdit* masterPassword_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

}  // namespace quillet::ui
