// The user's catalogue of vaults: "Params.dat" in the application-data folder's "Cofferix"
// folder, an XML document enciphered as catalogue_cipher.h describes.
//
// The document is a root element `Params` whose children are `DiskInfo` elements in the namespace
// "Parameters", one per vault in the order they were added, each with the attributes "Name",
// "RealPath", "DriveLetter", "DriveGUID", "Enctyption" and "MaxSize". Nothing is cached: every
// operation reads and parses the whole file, and every change rewrites it whole (through a
// temporary file and a rename). A file that does not decipher to well-formed XML reads as an empty
// catalogue and is never overwritten.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/app/drive_letter.h"

namespace quillet {

struct CatalogueEntry {
  std::u16string driveGuid;    // the vault's VaultId, "{XXXXXXXX-...}"
  std::u16string driveLetter;  // the drive root it unlocks to, "E:\"
  int32_t maxSize = 0;         // megabytes, as entered at creation
  std::u16string name;         // "12345" for a vault the wizard made, empty for an attached one
  std::u16string realPath;     // the image file
  std::u16string encryption;   // the cipher method's display name (attribute "Enctyption")
  // The letter of the drive root, in either case; none when the text names no drive.
  std::optional<DriveLetter> drive() const { return DriveLetter::Parse(driveLetter); }
  friend bool operator==(const CatalogueEntry&, const CatalogueEntry&) = default;
};

class VaultCatalogue {
 public:
  // `$XDG_DATA_HOME/Cofferix/Params.dat`.
  static std::string DefaultPath();

  VaultCatalogue() : path_(DefaultPath()) {}
  explicit VaultCatalogue(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }

  // In document order; empty when the file is missing or damaged.
  std::vector<CatalogueEntry> LoadAll() const;
  // Appends the entry; false when the existing file could not be read as a catalogue (it is then
  // left as it was) or the new file could not be written.
  bool Add(const CatalogueEntry& entry) const;
  // The same, after taking out any entry with the entry's DriveGUID, in one rewrite: the vault
  // attached again (say after its password was forgotten) is listed once, where it is now.
  bool AddReplacing(const CatalogueEntry& entry) const;
  // Removes the first entry whose RealPath is `imagePath` (exact, case-sensitive) and rewrites the
  // file, also when nothing matched; false when nothing could be read or written.
  bool RemoveByImagePath(const std::u16string& imagePath) const;
  // The first entry whose DriveLetter is `drive` ("E:") followed by '\' (exact, case-sensitive);
  // empty text when none matches.
  std::u16string FindImagePathByDrive(const std::u16string& drive) const;
  std::u16string FindGuidByDrive(const std::u16string& drive) const;
  std::u16string FindImagePathByDrive(DriveLetter drive) const { return FindImagePathByDrive(drive.Drive16()); }
  std::u16string FindGuidByDrive(DriveLetter drive) const { return FindGuidByDrive(drive.Drive16()); }

 private:
  bool Append(const CatalogueEntry& entry, bool replaceSameVault) const;
  std::string path_;
};

}  // namespace quillet
