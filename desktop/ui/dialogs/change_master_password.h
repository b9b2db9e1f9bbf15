// Change master password (from the Preferences' Security page). OK hands the three edits to the
// core's ChangeMasterPassword, which asks the service to judge the old password and re-encipher
// the password database; that runs as a job, with OK disabled and the dialog kept open until the
// service has answered. A refusal is shown and the dialog stays open.
#pragma once

#include "desktop/app/core_context.h"
#include "desktop/app/job.h"
#include "desktop/ui/base/language_dialog.h"
#include "desktop/ui/dialogs/qt_user_prompts.h"

class QLineEdit;
class QPushButton;

namespace quillet::ui {

class CChangeMasterPassword : public CLanguageDialog {
  Q_OBJECT
 public:
  static constexpr uint32_t kOldPasswordEdit = 1060;
  static constexpr uint32_t kNewPasswordEdit = 1026;
  static constexpr uint32_t kConfirmEdit = 1061;
  static constexpr uint32_t kOk = 1082;
  static constexpr uint32_t kCancel = 1083;
  static constexpr uint32_t kCaption = 247;  // "Change master password"

  // `context`'s backend and login state must outlive the dialog.
  CChangeMasterPassword(const UiEnvironment& env, const CoreContext& context, QWidget* parent = nullptr);
  ~CChangeMasterPassword() override;

  // OK: starts the change; false when one is under way already.
  bool OnOk();
  bool Changing() const { return runner_.Running(); }

  // Closing waits for a change under way: the service re-enciphers the database whatever the
  // dialog does.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  CoreContext context_;
  QtUserPrompts prompts_;
  NoProgress progress_;
  JobRunner runner_;
  QLineEdit* oldPassword_;
  QLineEdit* newPassword_;
  QLineEdit* confirmation_;
  QPushButton* ok_;
  QPushButton* cancel_;
  bool initialised_ = false;
};

}  // namespace quillet::ui
