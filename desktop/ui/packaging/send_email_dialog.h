// CSendEMailDialog, "Send as secure e-mail": the recipient, the subject, the package's password
// twice and its form. OK checks the entries in a fixed order and keeps the dialog open with the
// message of the first that fails; the command then packs and mails on a worker.
#pragma once

#include <string>

#include "desktop/packaging/package_job.h"
#include "desktop/ui/base/language_dialog.h"

class QLineEdit;
class QRadioButton;

namespace quillet::ui {

inline constexpr uint32_t kMsgSendMailTitle = 244;  // "Send mail"

class CSendEMailDialog : public CLanguageDialog {
  Q_OBJECT
 public:
  static constexpr uint32_t kRecipient = 1044;
  static constexpr uint32_t kSubject = 1071;
  static constexpr uint32_t kPassword = 1024;
  static constexpr uint32_t kConfirm = 1047;
  static constexpr uint32_t kExeForm = 1130;
  static constexpr uint32_t kZipForm = 1131;
  static constexpr uint32_t kOk = 1098;
  static constexpr uint32_t kCancel = 1099;

  explicit CSendEMailDialog(const UiEnvironment& env, QWidget* parent = nullptr);

  // OK's checks in order; true (and the dialog accepted) when all passed.
  bool OnOk();

  std::string Recipient() const { return recipient_; }
  std::string Subject() const { return subject_; }
  std::u16string Password() const { return password_; }
  PackageForm Form() const { return form_; }

 private:
  QLineEdit* recipientEdit_;
  QLineEdit* subjectEdit_;
  QLineEdit* passwordEdit_;
  QLineEdit* confirmEdit_;
  QRadioButton* exe_;
  QRadioButton* zip_;
  std::string recipient_;
  std::string subject_;
  std::u16string password_;
  PackageForm form_ = PackageForm::Exe;
};

}  // namespace quillet::ui
