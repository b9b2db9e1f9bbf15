// CEncryptDialog, "Encrypt files": where the package goes, its password twice, and its form (a
// self-extracting program or a protected zip archive). OK checks the entries in a fixed order and
// keeps the dialog open with the message of the first that fails; the package itself is built
// afterwards by the command, on a worker.
#pragma once

#include <string>

#include "desktop/packaging/package_job.h"
#include "desktop/ui/base/language_dialog.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace quillet::ui {

inline constexpr uint32_t kMsgEncryptFilesTitle = 243;  // "Encrypt files"
inline constexpr uint32_t kMsgPackageFilter = 263;      // "Self-extracted files(*.exe)|*.exe||"
inline constexpr uint32_t kMsgInvalidPackagePath = 2110;
inline constexpr uint32_t kMsgOverwritePackage = 2112;
inline constexpr uint32_t kMsgPackageCreated = 2114;

// The save and open dialogs' filters: the language's self-extracting filter ("text|pattern||"
// turned into Qt's "text (pattern)"), the zip archives, and all files.
QString PackageFileFilters(const UiEnvironment& env);
// The path with everything after its last "." replaced by `extension`, or ".extension" appended
// when it has no "." (the radio buttons' rule).
QString WithPackageExtension(const QString& path, const QString& extension);

class CEncryptDialog : public CLanguageDialog {
  Q_OBJECT
 public:
  static constexpr uint32_t kPath = 1044;
  static constexpr uint32_t kBrowse = 1106;
  static constexpr uint32_t kPassword = 1024;
  static constexpr uint32_t kConfirm = 1047;
  static constexpr uint32_t kExeForm = 1130;
  static constexpr uint32_t kZipForm = 1131;
  static constexpr uint32_t kOk = 1088;
  static constexpr uint32_t kCancel = 1089;

  // `firstItem`: the name of the first selected item, for the default path; `documents`: the
  // folder the default path lies in.
  CEncryptDialog(const UiEnvironment& env, const std::string& firstItem, const QString& documents,
                 QWidget* parent = nullptr);

  // OK's checks in order; true (and the dialog accepted) when all passed.
  bool OnOk();
  void OnBrowse();
  void OnExeForm();
  void OnZipForm();

  std::string Path() const { return path_; }
  std::u16string Password() const { return password_; }
  PackageForm Form() const { return form_; }
  // The user agreed to replace the file at the path.
  bool Replace() const { return replace_; }

 private:
  QLineEdit* pathEdit_;
  QLineEdit* passwordEdit_;
  QLineEdit* confirmEdit_;
  QRadioButton* exe_;
  QRadioButton* zip_;
  std::string path_;
  std::u16string password_;
  PackageForm form_ = PackageForm::Exe;
  bool replace_ = false;
};

}  // namespace quillet::ui
