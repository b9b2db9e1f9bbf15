// Recreating the folders and files of an unsealed package below one folder.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "desktop/packaging/package_reader.h"

namespace quillet {

struct ExtractOptions {
  bool overwrite = false;  // rewrite files that already exist
};

struct ExtractReport {
  size_t folders = 0;
  size_t files = 0;
  std::vector<std::string> refused;   // entries whose names would leave the folder
  std::vector<std::string> existing;  // files present already (nothing written then)
  std::vector<std::pair<std::string, uint32_t>> failed;  // entries that could not be written
};

enum class ExtractResult {
  Done,          // every entry written
  SomeRefused,   // every entry written except the refused ones
  FilesExist,    // files already present and no overwrite: nothing written
  Failed,        // the folder could not be made, or some entries could not be written
};

// Every entry is checked before anything is written. Entries whose names would leave
// `destination` are refused and skipped; files already present stop the whole extraction unless
// `options.overwrite` is set. Nothing is ever written outside `destination`, whatever the names
// or the links found inside it.
ExtractResult ExtractPackage(const PackageReader& reader, const std::string& destination,
                             const ExtractOptions& options, ExtractReport* report);

}  // namespace quillet
