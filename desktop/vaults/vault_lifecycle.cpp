/*
 * Carries out forgetting, deleting and locking all catalogue vaults through the backend, and
 * builds two views of drive state. VaultListing pairs catalogue entries with the backend's
 * vault-drive check. ListUnlockedDrives walks every letter the system defines. DeleteVault passes
 * its gates in order and stops at the first refusal, before anything is changed.
 */
#include "desktop/vaults/vault_lifecycle.h"

#include <optional>

#include "common/text.h"
#include "desktop/app/master_password.h"
#include "platform/dos_device.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/volume.h"

namespace quillet {
namespace {

std::optional<CatalogueEntry> EntryOf(const VaultCatalogue& catalogue, DriveLetter letter) {
  for (const CatalogueEntry& entry : catalogue.LoadAll()) {
    // Entries are matched by their drive root string; the first match wins.
    if (entry.driveLetter == letter.Root16()) return entry;
  }
  return std::nullopt;
}

bool Confirmed(CoreContext& context, uint32_t question) {
  return context.prompts.AskYesNo(Message::FromString(question, CaptionRole::Question, MessageIcon::Question));
}

}  // namespace

platform::Win32Error ForgetVault(CoreContext& context, const std::u16string& vaultId) {
  return context.backend.Forget(vaultId, context.login.masterPassword);
}

DeleteVaultOutcome DeleteVault(CoreContext& context, DriveLetter letter) {
  if (!MasterGate(context)) return DeleteVaultOutcome::Declined;
  // Because of the short-circuit, the second question is asked only after a Yes to the first.
  if (!Confirmed(context, kConfirmDeleteVault) || !Confirmed(context, kConfirmDeleteAllData)) {
    return DeleteVaultOutcome::Declined;
  }
  // The lookup comes after the questions, so an unknown letter is reported only once the user has
  // confirmed twice.
  const std::optional<CatalogueEntry> entry = EntryOf(context.catalogue, letter);
  if (!entry) {
    context.prompts.ShowMessage(Message::FromError(platform::ERROR_INVALID_DRIVE));
    return DeleteVaultOutcome::NoSuchVault;
  }
  // The image is deleted only once no volume is served from it.
  if (context.backend.DriveInUse(letter)) {
    // A drive in use is unmounted first; if that fails, the function returns before anything is
    // forgotten or removed.
    if (const uint32_t status = context.backend.Unmount(letter)) {
      context.prompts.ShowMessage(Message::FromError(status));
      return DeleteVaultOutcome::LockFailed;
    }
  }
  // The forget status is ignored, and the catalogue removal is keyed on the image path rather than
  // the letter.
  ForgetVault(context, entry->driveGuid);
  context.catalogue.RemoveByImagePath(entry->realPath);
  platform::DeleteFile(Utf16ToUtf8(entry->realPath));
  return DeleteVaultOutcome::Deleted;
}

std::vector<DriveLetter> LockAllVaults(CoreContext& context) {
  std::vector<DriveLetter> locked;
  for (const CatalogueEntry& entry : context.catalogue.LoadAll()) {
    const std::optional<DriveLetter> letter = entry.drive();
    // Entries whose root names no letter, or whose drive the backend does not report as a vault,
    // are skipped; a failed unmount simply leaves that letter out of the result.
    if (!letter || !context.backend.IsVaultDrive(*letter)) continue;
    if (context.backend.Unmount(*letter) == 0) locked.push_back(*letter);
  }
  return locked;
}

const std::vector<VaultRow>& VaultListing::Refresh() {
  rows_.clear();
  // The rows are rebuilt from scratch each time, and each entry is moved out of the loaded list
  // into its row.
  for (CatalogueEntry& entry : catalogue_.LoadAll()) {
    VaultRow row;
    row.letter = entry.drive();
    row.unlocked = row.letter && backend_.IsVaultDrive(*row.letter);
    row.entry = std::move(entry);
    rows_.push_back(std::move(row));
  }
  return rows_;
}

void VaultListing::MarkLocked(DriveLetter letter) {
  for (VaultRow& row : rows_) {
    // Every row with that letter is marked and stays in place; nothing else is checked again until
    // the next Refresh.
    if (row.letter == letter) row.unlocked = false;
  }
}

std::vector<UnlockedDrive> ListUnlockedDrives(const VaultCatalogue& catalogue) {
  std::vector<UnlockedDrive> drives;
  for (char16_t c = u'A'; c <= u'Z'; ++c) {
    // The dereference holds because each character from A to Z is a letter that FromChar accepts.
    const DriveLetter letter = *DriveLetter::FromChar(c);
    UnlockedDrive drive{letter};
    // Letters the system does not define are skipped, so the result holds only defined letters, in
    // alphabetical order.
    if (!platform::QueryDosDevice(letter.Drive(), &drive.device)) continue;
    drive.image = catalogue.FindImagePathByDrive(letter);
    const std::string root = letter.NativeRoot();
    // mountFolder stays empty unless the drive's root is a mount point.
    if (platform::IsMountPoint(root)) drive.mountFolder = root;
    drives.push_back(std::move(drive));
  }
  return drives;
}

}  // namespace quillet
