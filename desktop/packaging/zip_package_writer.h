// ZipPackageWriter: the "Protected ZIP archive" form of a package. It collects the selected
// items' names and writes them through ZipWriter: a file as one entry under its own name, a
// folder as its entry "name/" followed by its whole tree ("name/sub/", "name/sub/file"), walked
// as the self-extracting form walks it (WalkSelectedItem).
#pragma once

#include <cstdint>
#include <string>

#include "desktop/packaging/exe_package_writer.h"
#include <string_view>
#include <utility>
#include <vector>

namespace quillet {

// What to tell the user when ZipPackageWriter::PasswordUsable refuses a password.
inline constexpr const char* kZipPasswordRefusedText =
    "a protected zip archive takes a password of ASCII characters only; with any other character"
    " it could not be encrypted";

struct ZipPackageResult {
  uint32_t error = 0;  // Win32 code when no archive was written (none is left behind)
  // The zip layer cannot encrypt with the password: nothing was written, `error` is
  // ERROR_INVALID_PARAMETER.
  bool passwordRefused = false;
  // The file-taken callback stopped the work: nothing is left behind, `error` is ERROR_CANCELLED.
  bool stopped = false;
  // Entries ("name/sub/file") that could not be read and are missing from the archive.
  std::vector<std::pair<std::string, uint32_t>> skipped;
};

class ZipPackageWriter {
 public:
  // Whether the zip layer can encrypt with `password`: its 8-bit form is its UTF-8 text, whose
  // bytes must all lie in 1..127 (ASCII without NUL). An empty password is usable and means no
  // encryption.
  static bool PasswordUsable(std::u16string_view password);

  void Begin(const std::string& baseFolder);
  void Add(const std::string& name);
  // Called after each file Write takes into the archive; false stops it.
  void SetFileTaken(PackageFileTaken fileTaken) { fileTaken_ = std::move(fileTaken); }
  // Creates the archive (the caller removes any old file first). A password that is not
  // PasswordUsable is refused before anything is written, never dropped for an unencrypted
  // archive. The items' trees are walked before the archive is created, so it never holds
  // itself. Items that cannot be read are left out and listed in `skipped`.
  ZipPackageResult Write(const std::string& destination, std::u16string_view password);
  void End();

  const std::vector<std::string>& Names() const { return names_; }

 private:
  std::string base_;  // ends in '/'
  std::vector<std::string> names_;
  PackageFileTaken fileTaken_;
};

}  // namespace quillet
