// CSoftwareAgreementDialog, "Software update agreement": the licence text of Agreement.txt in the
// program folder, and "I Agree", enabled only once the text has been scrolled to its end (looked
// at on every scroll and every 100 ms, so a window large enough for the whole text enables it
// too).
#pragma once

#include <QString>

#include "desktop/ui/base/language_dialog.h"

class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace quillet::ui {

inline constexpr uint32_t kMsgAgreementMissing = 2150;  // "Error loading agreement file, please re-install"
inline constexpr uint32_t kMsgAgreementUnreadable = 2151;

// Agreement.txt in the program folder.
QString AgreementFilePath();

class CSoftwareAgreementDialog : public CLanguageDialog {
  Q_OBJECT
 public:
  static constexpr uint32_t kText = 1124;
  static constexpr uint32_t kAgree = 1;
  static constexpr uint32_t kCancel = 2;

  CSoftwareAgreementDialog(const UiEnvironment& env, QWidget* parent = nullptr);

  // Reads `path` into the text box. A file that cannot be opened shows 2150, one that cannot be
  // read 2151; false then, and the dialog is not to be shown.
  bool Load(const QString& path);
  // "I Agree" follows the scroll position: enabled once the end of the text is in view.
  void CheckScrolledToEnd();
  bool AgreeEnabled() const;
  QPlainTextEdit* TextBox() const { return text_; }
  QPushButton* AgreeButton() const { return agree_; }

 private:
  QPlainTextEdit* text_;
  QPushButton* agree_;
  QTimer* poll_;
};

}  // namespace quillet::ui
