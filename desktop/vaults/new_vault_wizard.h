// The new-vault wizard's logic (CNewVaultDialog and its four pages): page 0 the introduction,
// 1 drive letter and image file, 2 the vault's local password, 3 size, cipher method and key
// length. Finish asks the service to create the image, which unlocks it as a raw volume on the
// chosen letter, formats the volume, labels it and adds the vault to the catalogue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/method_info.h"
#include "desktop/app/core_context.h"
#include "desktop/app/settings_store.h"
#include "desktop/vaults/format_job.h"

namespace quillet {

inline constexpr uint32_t kConfirmCancel = 2133;        // Cancel button, "Warning" caption
inline constexpr uint32_t kConfirmCancelWizard = 2134;  // Escape or close box, "Question" caption
inline constexpr const char* kNewVaultName = "12345";   // the Name of every vault the wizard makes

// The wizard's fields that a refusal sends the focus back to (None: the focus stays where it is).
enum class NewVaultField { None, ImagePath, Size, KeyLength };

// What the pages hold when Next or Finish is pressed.
struct NewVaultFields {
  std::optional<DriveLetter> driveLetter;  // the list's selection, none when it has none
  std::string imagePath;
  bool setLocalPassword = true;     // check box 3002
  std::u16string password;
  std::u16string confirmation;
  std::string sizeText = "10";      // megabytes
  int methodIndex = 0;              // the method list's selection, -1 for none
  std::string keyLengthText;        // bits
  bool manualFormat = false;        // "Format this drive manually (Advanced)"
};

// The catalogue entry of a vault the wizard (or cofferctl create) made.
CatalogueEntry NewVaultEntry(const std::u16string& vaultId, DriveLetter letter, uint64_t sizeMiB,
                             const std::u16string& imagePath, const std::u16string& methodName);

class NewVaultWizard {
 public:
  // Runs the user's own format dialog on the drive root (the shell's format dialog), returning
  // when the user closed it, whether or not he formatted.
  using ManualFormat = std::function<void(const std::string& driveRoot)>;

  enum class Step {
    Moved,         // the page changed
    Refused,       // a page check or Finish refused the entry; its message was shown
    Formatting,    // the vault was created and catalogued; the wizard hides while the format runs
    Closed,        // the vault was created with the manual format, labelled and catalogued
  };

  // Loads the catalogue snapshot that the letter list leaves out.
  NewVaultWizard(CoreContext& context, const SettingsStore& settings);
  ~NewVaultWizard();
  NewVaultWizard(const NewVaultWizard&) = delete;
  NewVaultWizard& operator=(const NewVaultWizard&) = delete;

  int page() const { return page_; }

  // Page 1: the free letters from Z down (the first is selected), and the proposed image path in
  // the "DefaultVaultPath" folder, which is created.
  std::vector<DriveLetter> DriveLetters();
  std::string DefaultImagePath();
  // The browse button: a folder the user picks, and the first free image name in it.
  std::optional<std::string> BrowseImageFolder();

  // Page 3: the service's cipher methods, in its order (empty when they cannot be had).
  const std::vector<MethodInfo>& LoadMethods();
  const std::vector<MethodInfo>& methods() const { return methods_; }

  // Next: checks the page being left (1: image path, 2: local password) before moving on; on
  // page 3 it is Finish. `progress` is the progress window the automatic format feeds.
  Step Next(const NewVaultFields& fields, FormatProgressSink* progress = nullptr,
            const ManualFormat& manualFormat = {});
  void Previous();
  // Cancel (`escape` false: the Cancel button) or Escape and the close box: true when the user
  // confirms and the wizard closes with IDCANCEL.
  bool ConfirmCancel(bool escape);

  // The wizard's timer while formatting: true once the format ended and the wizard closes. A
  // failed format is shown; the vault stays created and catalogued, to be formatted later.
  bool PollFormat();

  bool created() const { return created_; }
  const std::u16string& vaultId() const { return vaultId_; }
  // The field to focus after a refusal.
  NewVaultField focus() const { return focus_; }

 private:
  Step Finish(const NewVaultFields& fields, FormatProgressSink* progress, const ManualFormat& manualFormat);
  Step Refuse(const Message& message, NewVaultField focus = NewVaultField::None);

  CoreContext& context_;
  const SettingsStore& settings_;
  std::vector<CatalogueEntry> snapshot_;
  std::vector<MethodInfo> methods_;
  int page_ = 0;
  NewVaultField focus_ = NewVaultField::None;
  bool created_ = false;
  std::u16string vaultId_;
  std::unique_ptr<FormatJob> format_;
};

}  // namespace quillet
