#include "desktop/vaults/drive_letters.h"

#include <algorithm>

namespace quillet {
namespace {

bool Claimed(const std::vector<CatalogueEntry>& catalogue, char16_t letter) {
  return std::any_of(catalogue.begin(), catalogue.end(), [&](const CatalogueEntry& entry) {
    return !entry.driveLetter.empty() && entry.driveLetter[0] == letter;
  });
}

std::vector<char16_t> VaultLetters(const std::vector<CatalogueEntry>& catalogue, VaultBackend& backend,
                                   bool unlocked) {
  std::vector<char16_t> letters;
  for (const CatalogueEntry& entry : catalogue) {
    if (entry.driveLetter.empty()) continue;
    const char16_t letter = entry.driveLetter[0];
    if (backend.DriveInUse(letter) == unlocked) letters.push_back(letter);
  }
  std::sort(letters.begin(), letters.end());
  letters.erase(std::unique(letters.begin(), letters.end()), letters.end());
  return letters;
}

}  // namespace

std::vector<std::string> FreeDriveLetters(const std::vector<CatalogueEntry>& catalogue, VaultBackend& backend) {
  std::vector<std::string> letters;
  for (char letter = 'Z'; letter >= 'C'; --letter) {
    if (!backend.DriveInUse(char16_t(letter)) && !Claimed(catalogue, char16_t(letter))) {
      letters.push_back(std::string(1, letter) + ":");
    }
  }
  return letters;
}

std::vector<char16_t> LockedVaultLetters(const std::vector<CatalogueEntry>& catalogue, VaultBackend& backend) {
  return VaultLetters(catalogue, backend, false);
}

std::vector<char16_t> UnlockedVaultLetters(const std::vector<CatalogueEntry>& catalogue, VaultBackend& backend) {
  return VaultLetters(catalogue, backend, true);
}

std::string DriveRootOf(const std::string& letterText) { return letterText + "\\"; }

char16_t LetterOf(const std::string& letterText) {
  return letterText.empty() ? u'\0' : char16_t(static_cast<unsigned char>(letterText[0]));
}

}  // namespace quillet
