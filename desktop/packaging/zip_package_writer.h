// ZipPackageWriter: the "Protected ZIP archive" form of a package. It collects the selected
// items' names and writes them, each as one entry under its own name, through ZipWriter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillet {

struct ZipPackageResult {
  uint32_t error = 0;  // Win32 code when no archive could be written (none is left behind)
  bool passwordRefused = false;  // the archive was written without encryption
  std::vector<std::pair<std::string, uint32_t>> skipped;  // items that could not be read
};

class ZipPackageWriter {
 public:
  void Begin(const std::string& baseFolder);
  void Add(const std::string& name);
  // Creates the archive (the caller removes any old file first). The password's 8-bit form is
  // its UTF-8 text; one with a character outside 7-bit ASCII is refused by the zip layer and
  // the archive is written without encryption. Items that cannot be read are left out.
  ZipPackageResult Write(const std::string& destination, std::u16string_view password);
  void End();

  const std::vector<std::string>& Names() const { return names_; }

 private:
  std::string base_;  // ends in '/'
  std::vector<std::string> names_;
};

}  // namespace quillet
