// Recreating the folders and files of an unsealed package below one folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/packaging/package_reader.h"
#include "platform/owned_folder.h"

namespace quillet {

struct ExtractOptions {
  bool overwrite = false;  // rewrite files that already exist
  // Told after each entry is written: the work done and the whole, each entry counting its size
  // plus one. False stops the extraction between two entries (no file is left half-written).
  std::function<bool(uint64_t done, uint64_t total)> progress = nullptr;
};

struct ExtractReport {
  size_t folders = 0;
  size_t files = 0;
  std::vector<std::string> refused;   // entries whose names would leave the folder
  std::vector<std::string> existing;  // files present already (nothing written then)
  std::vector<std::pair<std::string, uint32_t>> failed;  // entries that could not be written
  // Why the destination was not taken (DestinationRefused).
  platform::FolderRefusal destination = platform::FolderRefusal::None;
};

enum class ExtractResult {
  Done,          // every entry written
  SomeRefused,   // every entry written except the refused ones
  FilesExist,    // files already present and no overwrite: nothing written
  DestinationRefused,  // a link, something other than a folder, or another user's folder
  Failed,        // the folder could not be made, or some entries could not be written
  Stopped,       // the progress callback stopped it; the entries written so far stay
};

// The destination is created, or taken when it is already a folder of the running user; a
// symbolic link in its place or another user's folder is refused and nothing is written (a
// package's default destination lies beside it, perhaps in a folder others can write to).
// Every entry is checked before anything is written. Entries whose names would leave
// `destination` are refused and skipped; files already present stop the whole extraction unless
// `options.overwrite` is set. Nothing is ever written outside `destination`, whatever the names
// or the links found inside it.
ExtractResult ExtractPackage(const PackageReader& reader, const std::string& destination,
                             const ExtractOptions& options, ExtractReport* report);

// The text of an entry that could not be written: a symbolic link in its way is said in words,
// any other failure as the platform's table has it.
std::string ExtractErrorText(uint32_t error);

// Says in words why `destination` was refused, naming it: "/x/out is a symbolic link ...".
std::string DestinationRefusalText(platform::FolderRefusal refusal, const std::string& destination);

}  // namespace quillet
