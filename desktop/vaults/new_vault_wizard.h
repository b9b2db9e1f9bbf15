// The new-vault wizard's logic (CNewVaultDialog and its four pages): page 0 the introduction,
// 1 drive letter and image file, 2 the vault's local password, 3 size, cipher method and key
// length. Finish checks the last page and gives the job (CreateVaultJob) that asks the service to
// create the image, which unlocks it as a raw volume on the chosen letter, adds the vault to the
// catalogue, formats the volume and labels it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/method_info.h"
#include "desktop/app/core_context.h"
#include "desktop/app/settings_store.h"
#include "desktop/app/job.h"
#include "desktop/vaults/format_job.h"
#include "desktop/vaults/vault_jobs.h"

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
  // Runs the user's own format dialog on the drive (the shell's format dialog), returning when
  // the user closed it, whether or not he formatted.
  using ManualFormat = std::function<void(DriveLetter drive)>;

  enum class Step {
    Moved,      // the page changed
    Refused,    // a page check or Finish refused the entry; its message was shown
    Creating,   // Finish passed its checks: run CreateJob(), then call Created() once it is done
    Closed,     // the vault was created (formatted, or the user's own format dialog closed)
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
  // page 3 it is Finish, which checks the last page and prepares CreateJob.
  Step Next(const NewVaultFields& fields);
  void Previous();
  // Cancel (`escape` false: the Cancel button) or Escape and the close box: true when the user
  // confirms and the wizard closes with IDCANCEL.
  bool ConfirmCancel(bool escape);

  // The job Finish prepared: the create, the catalogue entry (at once with the automatic format)
  // and the automatic format, whose percentages FormatProgressBar turns into the progress
  // window's. The wizard hides while it runs. Empty before Finish has passed.
  JobWork CreateJob();
  // Once that job is done, on the GUI thread. A create the service refused is shown and the wizard
  // stays on its last page (Refused). Otherwise it closes: a failed format is shown, the vault
  // staying created and catalogued, to be formatted later; with the manual format the user's own
  // format dialog runs now, then the volume is labelled and the vault catalogued.
  Step Created(const ManualFormat& manualFormat = {});

  bool created() const { return created_; }
  const std::u16string& vaultId() const { return vaultId_; }
  // The field to focus after a refusal.
  NewVaultField focus() const { return focus_; }

 private:
  Step Finish(const NewVaultFields& fields);
  Step Refuse(const Message& message, NewVaultField focus = NewVaultField::None);

  CoreContext& context_;
  const SettingsStore& settings_;
  std::vector<CatalogueEntry> snapshot_;
  std::vector<MethodInfo> methods_;
  int page_ = 0;
  NewVaultField focus_ = NewVaultField::None;
  bool created_ = false;
  std::u16string vaultId_;
  std::optional<NewVaultRequest> request_;  // set by a Finish that passed, until Created
  NewVaultResult result_;
};

}  // namespace quillet
