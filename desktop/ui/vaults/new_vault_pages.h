// The four pages of the new-vault wizard: child dialogs that hold the fields; the wizard
// (CNewVaultDialog) moves between them and hands their fields to the core.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/method_info.h"
#include "desktop/app/drive_letter.h"
#include "desktop/ui/base/language_dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quillet::ui {

class CLinkStatic;

// A wizard page: a dialog drawn inside the wizard rather than as a window of its own.
class CNewVaultPage : public CLanguageDialog {
  Q_OBJECT
 public:
  CNewVaultPage(const UiEnvironment& env, QWidget* parent);
};

class CNewVaultOverview : public CNewVaultPage {
  Q_OBJECT
 public:
  explicit CNewVaultOverview(const UiEnvironment& env, QWidget* parent = nullptr);
};

// Page 1: the drive letter and the image file.
class CNewVaultStep1 : public CNewVaultPage {
  Q_OBJECT
 public:
  static constexpr uint32_t kDriveList = 1015;
  static constexpr uint32_t kPathEdit = 1021;
  static constexpr uint32_t kBrowse = 1106;

  explicit CNewVaultStep1(const UiEnvironment& env, QWidget* parent = nullptr);

  // The free letters from the highest down, each as "X:"; the first is selected.
  void SetLetters(const std::vector<DriveLetter>& letters);
  std::optional<DriveLetter> Letter() const;
  QStringList Letters() const;
  std::string ImagePath() const;
  void SetImagePath(const std::string& path);
  QLineEdit* pathEdit() const { return path_; }

 signals:
  void browseClicked();

 private:
  QComboBox* drives_;
  QLineEdit* path_;
};

// Page 2: the vault's own password, or none (the master password alone guards the vault).
class CNewVaultStep2 : public CNewVaultPage {
  Q_OBJECT
 public:
  static constexpr uint32_t kSetPassword = 3002;
  static constexpr uint32_t kPasswordEdit = 1023;
  static constexpr uint32_t kConfirmEdit = 1037;
  static constexpr uint32_t kPasswordLabel = 1031;
  static constexpr uint32_t kConfirmLabel = 1036;
  static constexpr uint32_t kNote = 1032;

  explicit CNewVaultStep2(const UiEnvironment& env, QWidget* parent = nullptr);

  bool SetLocalPassword() const;
  std::u16string Password() const;
  std::u16string Confirmation() const;
  // The check box: the edits and their labels follow it.
  void OnSetPasswordChanged();

 private:
  QCheckBox* setPassword_;
  QLineEdit* password_;
  QLineEdit* confirmation_;
  QLabel* passwordLabel_;
  QLabel* confirmLabel_;
};

// Page 3: size, cipher method, key length, and the manual format.
class CNewVaultStep3 : public CNewVaultPage {
  Q_OBJECT
 public:
  static constexpr uint32_t kSizeEdit = 1027;
  static constexpr uint32_t kMethodList = 1030;
  static constexpr uint32_t kKeyLengthEdit = 1066;
  static constexpr uint32_t kMinimumKeyLength = 1069;
  static constexpr uint32_t kMaximumKeyLength = 1070;
  static constexpr uint32_t kHint = 1115;
  static constexpr uint32_t kManualFormat = 1009;
  static constexpr uint32_t kMoreInformation = 1122;

  explicit CNewVaultStep3(const UiEnvironment& env, QWidget* parent = nullptr);

  // The service's methods, in its order; the first is selected.
  void SetMethods(const std::vector<MethodInfo>& methods);
  bool MethodsSet() const { return methodsSet_; }
  // The method list's selection change: minimum, maximum and default key length in bits, and the
  // hint with the step.
  void OnMethodChange();
  // "More information...": the description of the chosen method, if it has one.
  void OnMoreInformation();

  std::string SizeText() const;
  int MethodIndex() const;
  std::u16string MethodName() const;
  std::string KeyLengthText() const;
  bool ManualFormat() const;
  QLineEdit* sizeEdit() const { return size_; }
  QLineEdit* keyLengthEdit() const { return keyLength_; }
  QComboBox* methodList() const { return methodList_; }

 private:
  std::vector<MethodInfo> methods_;
  bool methodsSet_ = false;
  QLineEdit* size_;
  QComboBox* methodList_;
  QLineEdit* keyLength_;
  QLineEdit* minimum_;
  QLineEdit* maximum_;
  QLabel* hint_;
  QCheckBox* manualFormat_;
  CLinkStatic* moreInformation_;
};

}  // namespace quillet::ui
