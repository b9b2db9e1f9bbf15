// The master-password dialogs of the login and the gate: CMasterPassword asks for the password,
// CCreateMasterPassword makes a new one and keeps its rules (string 204 for a short password,
// 205 for a confirmation that differs) before it closes. Neither talks to the service: the
// caller hands the text to the core.
#pragma once

#include <string>

#include "desktop/app/program_settings.h"
#include "desktop/ui/base/language_dialog.h"

class QLineEdit;
class QPushButton;

namespace quillet::ui {

class CMasterPassword : public CLanguageDialog {
  Q_OBJECT
 public:
  static constexpr uint32_t kPasswordEdit = 1049;
  static constexpr uint32_t kLogin = 1090;
  static constexpr uint32_t kCancel = 1091;
  static constexpr uint32_t kCaption = 239;  // "Please enter your password"

  // `loginCounter`: when given, the dialog advances "numLoginShown" the first time it is shown.
  // The core's AskMasterPassword already counts every showing it asks for, so the program's
  // prompts pass none.
  explicit CMasterPassword(const UiEnvironment& env, QWidget* parent = nullptr,
                           ProgramSettings* loginCounter = nullptr);

  std::u16string Password() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLineEdit* password_;
  ProgramSettings* loginCounter_;
  bool initialised_ = false;
};

class CCreateMasterPassword : public CLanguageDialog {
  Q_OBJECT
 public:
  static constexpr uint32_t kPasswordEdit = 1056;
  static constexpr uint32_t kConfirmEdit = 1025;
  static constexpr uint32_t kOk = 1086;
  static constexpr uint32_t kCancel = 1087;
  static constexpr uint32_t kCaption = 248;  // "Create master password"

  explicit CCreateMasterPassword(const UiEnvironment& env, QWidget* parent = nullptr);

  std::u16string Password() const;
  std::u16string Confirmation() const;

  // OK: closes when the entry keeps the rules; otherwise shows the rule's message and stays open.
  // True when it closed.
  bool OnOk();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLineEdit* password_;
  QLineEdit* confirmation_;
  bool initialised_ = false;
};

}  // namespace quillet::ui
