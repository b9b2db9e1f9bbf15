// The rest of a catalogue vault's life: forgetting its password, deleting it, locking every vault
// at once, and the list of vaults with their state that the vault tree and `cofferctl list` show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/app/core_context.h"
#include "platform/error.h"

namespace quillet {

inline constexpr uint32_t kConfirmDeleteVault = 236;    // "Are you sure you would like to delete the vault?..."
inline constexpr uint32_t kConfirmDeleteAllData = 2125;  // "Are you absolutely sure you would like to delete..."

// Takes the vault's password out of the password database with the current master password.
// 0 or the service's status (ERROR_INVALID_PARAMETER: the database holds no such vault).
platform::Win32Error ForgetVault(CoreContext& context, const std::u16string& vaultId);

enum class DeleteVaultOutcome {
  Deleted,    // forgotten, out of the catalogue, its image removed
  Declined,   // the master-password gate or one of the two questions said no; nothing changed
  NoSuchVault,  // no catalogue vault has the letter (told as an invalid drive)
  LockFailed,   // the unlocked vault could not be locked (its error shown); nothing changed
};

// Delete vault: the master-password gate; the two questions (236, then 2125), each answered Yes;
// the vault is locked when it is unlocked; then its password is forgotten, its catalogue entry
// removed and its image file deleted. The results of these last three are not reported: the user
// has said twice that the data is to go.
DeleteVaultOutcome DeleteVault(CoreContext& context, DriveLetter letter);

// Lock all: unmounts every catalogue vault that is a vault disk now; results are not reported.
// The letters it locked.
std::vector<DriveLetter> LockAllVaults(CoreContext& context);

// An unlocked drive as the system shows it: its letter, the device it names, the image the
// catalogue gives for it (empty when none), and the folder its file system is mounted on (empty
// when none is mounted).
struct UnlockedDrive {
  DriveLetter letter;
  std::string device;
  std::u16string image;
  std::string mountFolder;
};
// Every drive letter A..Z that is defined now, in order.
std::vector<UnlockedDrive> ListUnlockedDrives(const VaultCatalogue& catalogue);

// One catalogue vault and whether it is unlocked.
struct VaultRow {
  CatalogueEntry entry;
  std::optional<DriveLetter> letter;  // of the entry's drive root; none when it names none
  bool unlocked = false;
  friend bool operator==(const VaultRow&, const VaultRow&) = default;
};

// The catalogue's vaults in catalogue order, each locked or unlocked. Refresh reads the catalogue
// and the drives again; MarkLocked is the news of WM_VAULT_UNMOUNTED, without asking anyone.
class VaultListing {
 public:
  VaultListing(VaultBackend& backend, VaultCatalogue catalogue) : backend_(backend), catalogue_(std::move(catalogue)) {}
  const std::vector<VaultRow>& Refresh();
  void MarkLocked(DriveLetter letter);
  const std::vector<VaultRow>& rows() const { return rows_; }

 private:
  VaultBackend& backend_;
  VaultCatalogue catalogue_;
  std::vector<VaultRow> rows_;
};

}  // namespace quillet
