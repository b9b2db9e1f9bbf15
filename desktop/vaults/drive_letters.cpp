/*
 * Derives the vault dialogs' letter lists from the catalogue and the backend's DriveInUse check.
 * Free letters are scanned from Z down to C. Vault letters are collected by lock state, then
 * sorted and deduplicated.
 */
#include "desktop/vaults/drive_letters.h"

#include <algorithm>

namespace quillet {
namespace {

// entry.drive() is optional, so an entry without a letter never claims one.
bool Claimed(const std::vector<CatalogueEntry>& catalogue, DriveLetter letter) {
  return std::any_of(catalogue.begin(), catalogue.end(),
                     [&](const CatalogueEntry& entry) { return entry.drive() == letter; });
}

std::vector<DriveLetter> VaultLetters(const std::vector<CatalogueEntry>& catalogue, VaultBackend& backend,
                                      bool unlocked) {
  std::vector<DriveLetter> letters;
  for (const CatalogueEntry& entry : catalogue) {
    const std::optional<DriveLetter> letter = entry.drive();
    // Entries without a letter are skipped. `unlocked` keeps letters in use; false keeps letters
    // not in use.
    if (letter && backend.DriveInUse(*letter) == unlocked) letters.push_back(*letter);
  }
  std::sort(letters.begin(), letters.end());
  // Duplicates are removed only after sorting: two entries on E: give E once.
  letters.erase(std::unique(letters.begin(), letters.end()), letters.end());
  return letters;
}

}  // namespace

std::vector<DriveLetter> FreeDriveLetters(const std::vector<CatalogueEntry>& catalogue, VaultBackend& backend) {
  std::vector<DriveLetter> letters;
  // Only C to Z are offered, never A or B. Counting down makes Z the first entry whenever it is
  // free.
  for (char16_t c = u'Z'; c >= u'C'; --c) {
    const DriveLetter letter = *DriveLetter::FromChar(c);
    if (!backend.DriveInUse(letter) && !Claimed(catalogue, letter)) letters.push_back(letter);
  }
  return letters;
}

std::vector<DriveLetter> LockedVaultLetters(const std::vector<CatalogueEntry>& catalogue, VaultBackend& backend) {
  return VaultLetters(catalogue, backend, false);
}

std::vector<DriveLetter> UnlockedVaultLetters(const std::vector<CatalogueEntry>& catalogue, VaultBackend& backend) {
  return VaultLetters(catalogue, backend, true);
}

}  // namespace quillet
