// The password of a package for "Decrypt...": the program opens the package itself instead of
// running it (a desktop user may have no terminal for the package's own question). A masked
// password edit, the folder to extract into (the package's name beside it by default) and
// whether files already there may be replaced.
#pragma once

#include <string>

#include "desktop/ui/base/language_dialog.h"

class QCheckBox;
class QLineEdit;

namespace quillet::ui {

class CPackagePasswordDialog : public CLanguageDialog {
  Q_OBJECT
 public:
  static constexpr uint32_t kPassword = 1211;
  static constexpr uint32_t kFolder = 1212;
  static constexpr uint32_t kBrowse = 1213;
  static constexpr uint32_t kOverwrite = 1214;
  static constexpr uint32_t kOk = 1215;
  static constexpr uint32_t kCancel = 1216;

  CPackagePasswordDialog(const UiEnvironment& env, const std::string& package, QWidget* parent = nullptr);

  // OK: a password and an absolute folder are needed; true (and accepted) when both are there.
  bool OnOk();
  void OnBrowse();

  std::u16string Password() const;
  std::string Folder() const;
  bool Overwrite() const;

 private:
  QLineEdit* password_;
  QLineEdit* folder_;
  QCheckBox* overwrite_;
};

}  // namespace quillet::ui
