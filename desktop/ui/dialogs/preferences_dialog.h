// Tools > Preferences: three pages (General, Security, Email) chosen from an icon list. The pages
// show the settings as stored; OK checks the port, writes every setting in a fixed order (also
// those left unchanged), sends the auto-lock time-out to the driver (off the GUI thread), tells
// the main window whether to show the tray icon, and closes once the driver has answered.
// Cancel changes nothing.
#pragma once

#include <QListWidget>
#include <functional>

#include "desktop/app/core_context.h"
#include "desktop/app/job.h"
#include "desktop/app/settings_store.h"
#include "desktop/ui/base/language_dialog.h"
#include "desktop/ui/dialogs/preference_pages.h"
#include "desktop/ui/dialogs/qt_user_prompts.h"

class QPushButton;

namespace quillet::ui {

// The page selector: a list in icon view, one item per page, item 0 first selected.
class CPrefSelector : public QListWidget {
  Q_OBJECT
 public:
  static constexpr uint32_t kId = 1;
  static constexpr uint32_t kImages[] = {191, 190, 207};
  static constexpr uint32_t kTitles[] = {201, 202, 238};  // "General", "Security", "Email"

  explicit CPrefSelector(const UiEnvironment& env, QWidget* parent = nullptr);
};

class CPreferencesDialog : public CLanguageDialog {
  Q_OBJECT
 public:
  static constexpr uint32_t kOk = 1096;
  static constexpr uint32_t kCancel = 1097;
  static constexpr uint32_t kCaption = 242;  // "Preferences"
  enum Page { General = 0, Security = 1, Email = 2 };

  // `showTray(true)` shows the main window's tray icon, `showTray(false)` removes it. `store`,
  // and `context`'s backend and login state, must outlive the dialog.
  CPreferencesDialog(const UiEnvironment& env, const SettingsStore& store, const CoreContext& context,
                     std::function<void(bool show)> showTray, QWidget* parent = nullptr);
  ~CPreferencesDialog() override;

  // Shows one page and hides the others.
  void SelectPage(int page);
  int CurrentPage() const;
  CPrefSelector* selector() const { return selector_; }
  CPrefGeneral* general() const { return general_; }
  CPrefSecurity* security() const { return security_; }
  CPrefEMail* email() const { return email_; }

  // OK: false when a field was refused (its message shown; the dialog stays open) or the settings
  // are being applied already. Otherwise the settings are written, and the dialog closes once the
  // driver has the auto-lock time-out.
  bool OnOk();
  bool Applying() const { return runner_.Running(); }
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void WriteSettings() const;

  const SettingsStore& store_;
  CoreContext context_;
  std::function<void(bool)> showTray_;
  QtUserPrompts prompts_;
  NoProgress progress_;
  JobRunner runner_;
  CPrefSelector* selector_;
  CPrefGeneral* general_;
  CPrefSecurity* security_;
  CPrefEMail* email_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

}  // namespace quillet::ui
