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
// highest down, each as "X:": the letter lists of the new-vault wizard and of Open Existing Image,
// whose first entry is selected.
std::vector<std::string> FreeDriveLetters(const std::vector<CatalogueEntry>& catalogue, VaultBackend& backend);

// The catalogue vaults whose letter is not in use (locked) or is (unlocked), sorted, each letter
// once: the lists of the tray's Unlock and Lock dialogs.
std::vector<char16_t> LockedVaultLetters(const std::vector<CatalogueEntry>& catalogue, VaultBackend& backend);
std::vector<char16_t> UnlockedVaultLetters(const std::vector<CatalogueEntry>& catalogue, VaultBackend& backend);

// The drive root of a letter list entry ("Z:" gives "Z:\"), and the letter of a drive root or
// list entry (0 for an empty one).
std::string DriveRootOf(const std::string& letterText);
char16_t LetterOf(const std::string& letterText);

}  // namespace quillet
