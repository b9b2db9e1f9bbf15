// Drive letters as the vault dialogs offer them. A letter is in use when "X:" names a drive
// (VaultBackend::DriveInUse: a link in the machine root's dosdevices/, which stands in for
// GetLogicalDrives and QueryDosDeviceW).
#pragma once

#include <string>
#include <vector>

#include "desktop/app/vault_backend.h"
#include "desktop/app/vault_catalogue.h"

namespace quillet {

// The letters C to Z that no drive uses and no catalogue vault claims (locked or not), from the
// highest down: the letter lists of the new-vault wizard and of Open Existing Image (each shown as
// "X:"), whose first entry is selected.
std::vector<DriveLetter> FreeDriveLetters(const std::vector<CatalogueEntry>& catalogue, VaultBackend& backend);

// The catalogue vaults whose letter is not in use (locked) or is (unlocked), sorted, each letter
// once: the lists of the tray's Unlock and Lock dialogs.
std::vector<DriveLetter> LockedVaultLetters(const std::vector<CatalogueEntry>& catalogue, VaultBackend& backend);
std::vector<DriveLetter> UnlockedVaultLetters(const std::vector<CatalogueEntry>& catalogue, VaultBackend& backend);

}  // namespace quillet
