// The three pages of the Preferences dialog. Each reads its settings when the dialog opens and
// writes them, in the order the dialog's OK gives, when the dialog is accepted; the pages change
// nothing by themselves, except that Security's "Change master password" runs its dialog at once.
#pragma once

#include <optional>
#include <string>

#include "desktop/app/core_context.h"
#include "desktop/app/settings_store.h"
#include "desktop/ui/base/language_dialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace quillet::ui {

// A drop-down list whose entry is selected by the stored text. A stored text the list does not
// hold is kept as it is unless the user picks an entry.
class ChoiceList {
 public:
  ChoiceList(QComboBox* box, const std::vector<std::string>& choices);
  void Select(const std::string& text);
  std::string Text() const;
  QComboBox* box() const { return box_; }

 private:
  QComboBox* box_;
  std::string unlisted_;
};

// A page: a dialog living inside the Preferences dialog rather than a window of its own. Enter
// and Escape go on to the Preferences dialog.
class CPrefPage : public CLanguageDialog {
  Q_OBJECT
 public:
  CPrefPage(const UiEnvironment& env, QWidget* parent);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

class CPrefGeneral : public CPrefPage {
  Q_OBJECT
 public:
  static constexpr uint32_t kShowInTray = 1008;
  static constexpr uint32_t kNoUpdateCheck = 1009;
  static constexpr uint32_t kHotKey = 1017;
  static constexpr uint32_t kGroup = 1102;

  explicit CPrefGeneral(const UiEnvironment& env, QWidget* parent = nullptr);
  void Load(const SettingsStore& store);
  // "HotKey", "CheckForUpdates", "ShowInTray".
  void Store(const SettingsStore& store) const;

 private:
  QCheckBox* showInTray_;
  QCheckBox* noUpdateCheck_;
  ChoiceList hotKey_;
};

class CPrefSecurity : public CPrefPage {
  Q_OBJECT
 public:
  static constexpr uint32_t kLockAllDrives = 1011;
  static constexpr uint32_t kLockAfter = 1014;
  static constexpr uint32_t kVaultFolder = 1063;
  static constexpr uint32_t kBrowse = 1064;
  static constexpr uint32_t kChangeMasterPassword = 1006;
  static constexpr uint32_t kGroup = 1103;

  // `context` serves the master-password change; its backend and login state must outlive the page.
  CPrefSecurity(const UiEnvironment& env, const CoreContext& context, QWidget* parent = nullptr);
  void Load(const SettingsStore& store);
  // "LockALLDrives", "LockAfterMin", "DefaultVaultPath".
  void Store(const SettingsStore& store) const;

  // Browse: the chosen folder replaces the edit's text.
  void OnBrowse();
  void OnChangeMasterPassword();

 private:
  CoreContext context_;
  QCheckBox* lockAllDrives_;
  ChoiceList lockAfter_;
  QLineEdit* vaultFolder_;
};

class CPrefEMail : public CPrefPage {
  Q_OBJECT
 public:
  static constexpr uint32_t kServer = 1074;
  static constexpr uint32_t kPort = 1075;
  static constexpr uint32_t kFrom = 1081;
  static constexpr uint32_t kAuthenticate = 1012;
  static constexpr uint32_t kLogin = 1076;
  static constexpr uint32_t kPassword = 1077;
  static constexpr uint32_t kAllowPlainAuth = 1078;  // "SMTPAllowPlainAuth"
  static constexpr uint32_t kGroup = 1073;

  explicit CPrefEMail(const UiEnvironment& env, QWidget* parent = nullptr);
  void Load(const SettingsStore& store);
  // The port's check: nothing when it is a number from 0 to 9999, otherwise the message to show.
  std::optional<std::string> CheckFields() const;
  // "SMTPLogin", "SMTPPassword", "SMTPPort", "SMTPServer", "SMTPFrom", "PerformSMTPAuth",
  // "SMTPAllowPlainAuth"; the port as CheckFields accepted it.
  void Store(const SettingsStore& store) const;
  QLineEdit* PortEdit() const { return port_; }

 private:
  void EnableLogin();

  QLineEdit* server_;
  QLineEdit* port_;
  QLineEdit* from_;
  QCheckBox* authenticate_;
  QLineEdit* login_;
  QLineEdit* password_;
  QCheckBox* allowPlainAuth_;
};

}  // namespace quillet::ui
