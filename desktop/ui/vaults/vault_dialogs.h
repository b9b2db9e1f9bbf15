// Unlocking and locking vaults, bringing an existing image into the catalogue, and the new place of
// a moved image. The unlock and lock dialogs only collect the drive and the password; the Run
// functions below send the requests through the core's jobs (desktop/vaults/vault_jobs.h,
// vault_access.h) and show what they answer.
#pragma once

#include <QComboBox>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/app/core_context.h"
#include "desktop/app/job.h"
#include "desktop/app/master_password.h"
#include "desktop/ui/base/language_dialog.h"
#include "desktop/ui/vaults/vault_prompts.h"

class QLineEdit;
class QPushButton;

namespace quillet::ui {

inline constexpr uint32_t kUnlockVaultCaption = 241;   // "Unlock vault"
inline constexpr uint32_t kNoDisksToMount = 231;       // "There is no disks to mount"
inline constexpr uint32_t kNoDisksToUnmount = 213;     // "There is no disks to unmount"
inline constexpr uint32_t kImageLocationCaption = 265;
inline constexpr uint32_t kOpenImageCaption = 268;

// The unlock dialog of the vault tree: the password of one drive.
class CMountVault : public CLanguageDialog {
  Q_OBJECT
 public:
  static constexpr uint32_t kPrompt = 1072;
  static constexpr uint32_t kPasswordEdit = 3001;
  static constexpr uint32_t kOk = 1094;
  static constexpr uint32_t kCancel = 1095;

  explicit CMountVault(const UiEnvironment& env, QWidget* parent = nullptr);
  std::u16string Password() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLineEdit* password_;
};

// The tray's unlock dialog: one of the locked vaults and its password.
class CMountTray : public CLanguageDialog {
  Q_OBJECT
 public:
  static constexpr uint32_t kDriveList = 1016;
  static constexpr uint32_t kPasswordEdit = 1041;
  static constexpr uint32_t kPrompt = 1034;
  static constexpr uint32_t kOk = 1092;
  static constexpr uint32_t kCancel = 1093;

  // `letters`: the locked vaults, sorted; the first is selected.
  CMountTray(const UiEnvironment& env, const std::vector<DriveLetter>& letters, QWidget* parent = nullptr);
  std::optional<DriveLetter> Drive() const;
  std::u16string Password() const;
  QStringList Letters() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QComboBox* drives_;
  QLineEdit* password_;
};

// The tray's lock dialog: one of the unlocked vaults, chosen from the list or typed.
class CUnmountTray : public CLanguageDialog {
  Q_OBJECT
 public:
  static constexpr uint32_t kPrompt = 1042;
  static constexpr uint32_t kDriveList = 1015;
  static constexpr uint32_t kOk = 1100;
  static constexpr uint32_t kCancel = 1101;

  CUnmountTray(const UiEnvironment& env, const std::vector<DriveLetter>& letters, QWidget* parent = nullptr);
  std::optional<DriveLetter> Drive() const;
  QStringList Letters() const;
  // OK: closes when the text names a drive letter; otherwise says so and stays open.
  bool OnOk();

 private:
  QComboBox* drives_;
};

// Open Existing Image: a free letter, the image file and the vault's own password. OK attaches the
// image through the service, which leaves the vault unlocked on the letter, and catalogues it.
class COpenVault : public CLanguageDialog, private ProgressSink {
  Q_OBJECT
 public:
  static constexpr uint32_t kDriveList = 1015;
  static constexpr uint32_t kPathEdit = 1021;
  static constexpr uint32_t kBrowse = 1106;
  static constexpr uint32_t kPasswordEdit = 1023;
  static constexpr uint32_t kOk = 1;
  static constexpr uint32_t kCancel = 2;

  // `context`'s backend and login state must outlive the dialog; its questions are answered by the
  // dialog's own boxes.
  COpenVault(const UiEnvironment& env, const CoreContext& context, QWidget* parent = nullptr);
  ~COpenVault() override;

  // OK: starts the attach (the image must exist, the password have 6 characters); the dialog
  // closes once it succeeded and stays open otherwise. False when an attach is under way.
  bool OnOk();
  void OnBrowse();
  bool Attaching() const { return runner_.Running(); }
  const std::u16string& VaultId() const { return vaultId_; }
  QStringList Letters() const;

  void reject() override;

 private:
  void Report(const JobProgress&) override {}
  void Attached();

  VaultPrompts prompts_;
  CoreContext context_;
  std::u16string vaultId_;
  DialogOutcome outcome_ = DialogOutcome::StayOpen;
  QComboBox* drives_;
  QLineEdit* path_;
  QLineEdit* password_;
  QPushButton* ok_;
  QPushButton* cancel_;
  JobRunner runner_;
};

// The new location of a moved image, prefilled with the catalogue's path.
class CImagePath : public CLanguageDialog {
  Q_OBJECT
 public:
  static constexpr uint32_t kPathEdit = 1021;
  static constexpr uint32_t kBrowse = 1106;
  static constexpr uint32_t kOk = 1;
  static constexpr uint32_t kCancel = 2;

  CImagePath(const UiEnvironment& env, const std::string& initial, QWidget* parent = nullptr);
  std::string Path() const;
  void SetPath(const std::string& path);
  void OnBrowse();
  // OK: closes unless the path is empty.
  bool OnOk();

 private:
  QLineEdit* path_;
};

// CImagePath run modally: the new path, nothing when cancelled. QtUserPrompts answers
// ChoosePath(PathDialog::ImageLocation) with this.
std::optional<std::string> ChooseImageLocation(const UiEnvironment& env, QWidget* parent, const std::string& initial);

// The vault tree's Unlock: CMountVault, then the mount with the typed password (a missing image
// leads to the relocation questions, other failures are shown). True when the vault is unlocked.
bool RunMountVault(const UiEnvironment& env, const CoreContext& context, DriveLetter letter, QWidget* parent);

// The tray's Unlock: string 231 when no catalogue vault is locked, else CMountTray and the mount.
// The letter when a vault was unlocked.
std::optional<DriveLetter> RunMountTray(const UiEnvironment& env, const CoreContext& context, QWidget* parent);

// The tray's Lock: string 213 when no catalogue vault is unlocked, else CUnmountTray and the
// unmount, after `beforeLock` (the tree stops watching the drive). The letter when it was locked;
// a failed unmount is shown and gives nothing.
std::optional<DriveLetter> RunUnmountTray(const UiEnvironment& env, const CoreContext& context, QWidget* parent,
                                          const std::function<void(DriveLetter)>& beforeLock = {});

// Vaults > Open...: COpenVault. True when a vault was attached (the caller refreshes the window).
bool RunOpenVaultDialog(const UiEnvironment& env, const CoreContext& context, QWidget* parent);

}  // namespace quillet::ui
