/*
 * Extracts in fixed phases. Every entry name is first confined to the destination, and refused
 * names are recorded and skipped from then on. Next the destination is opened through OwnedFolder.
 * Then, without overwrite, every file target is checked for an existing file. Only after these
 * checks is anything written, entry by entry in the reader's order, with progress after each.
 */
#include "desktop/packaging/package_extractor.h"

#include <optional>

#include "desktop/packaging/entry_names.h"
#include "platform/error.h"

namespace quillet {

ExtractResult ExtractPackage(const PackageReader& reader, const std::string& destination,
                             const ExtractOptions& options, ExtractReport* report) {
  *report = {};
  const auto& entries = reader.Entries();
  // Parallel to entries: the confined path of entry i, or empty when refused, so every later loop
  // skips the same entries.
  std::vector<std::optional<std::vector<std::string>>> targets;
  targets.reserve(entries.size());
  for (const auto& entry : entries) {
    targets.push_back(ConfinedEntryPath(entry.path));
    if (!targets.back()) report->refused.push_back(DisplayEntryPath(entry.path));
  }

  platform::OwnedFolder folder;
  if (const uint32_t error = folder.Open(destination, &report->destination);
      error != platform::ERROR_SUCCESS) {
    if (report->destination != platform::FolderRefusal::None) return ExtractResult::DestinationRefused;
    report->failed.emplace_back(destination, error);
    return ExtractResult::Failed;
  }
  // Folder entries are never counted as existing, so a folder already present does not block
  // extraction. Any query result other than success counts as absent.
  if (!options.overwrite) {
    for (size_t i = 0; i < entries.size(); ++i) {
      platform::FileKind kind;
      if (!entries[i].isFolder && targets[i] &&
          folder.Query(*targets[i], &kind) == platform::ERROR_SUCCESS) {
        report->existing.push_back(DisplayEntryPath(entries[i].path));
      }
    }
    if (!report->existing.empty()) return ExtractResult::FilesExist;
  }

  // A folder entry and a 10-byte file give 1 + 11 = 12. Refused entries are left out of the total,
  // so done ends exactly at total.
  uint64_t total = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (targets[i]) total += 1 + (entries[i].isFolder ? 0 : entries[i].size);
  }
  uint64_t done = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!targets[i]) continue;
    const uint32_t error = entries[i].isFolder
                               ? folder.CreateFolder(*targets[i])
                               : folder.WriteFile(*targets[i], reader.Content(entries[i]),
                                                  options.overwrite);
    // A failed entry is recorded and still counted in progress, and the loop goes on, so one bad
    // file does not stop the rest.
    if (error != platform::ERROR_SUCCESS) {
      report->failed.emplace_back(DisplayEntryPath(entries[i].path), error);
    } else if (entries[i].isFolder) {
      ++report->folders;
    } else {
      ++report->files;
    }
    done += 1 + (entries[i].isFolder ? 0 : entries[i].size);
    if (options.progress && !options.progress(done, total)) return ExtractResult::Stopped;
  }
  // Failures outrank refusals in the result.
  if (!report->failed.empty()) return ExtractResult::Failed;
  return report->refused.empty() ? ExtractResult::Done : ExtractResult::SomeRefused;
}

std::string ExtractErrorText(uint32_t error) {
  if (error == platform::ERROR_STOPPED_ON_SYMLINK) {
    return "a symbolic link is in the way, and links inside the destination are never followed";
  }
  return platform::Win32ErrorText(error);
}

std::string DestinationRefusalText(platform::FolderRefusal refusal, const std::string& destination) {
  switch (refusal) {
    case platform::FolderRefusal::SymbolicLink:
      return destination + " is a symbolic link; packages are never extracted through a link";
    case platform::FolderRefusal::OtherOwner:
      return destination + " belongs to another user; packages are extracted only into your own folders";
    case platform::FolderRefusal::NotAFolder:
      return destination + " exists and is not a folder";
    case platform::FolderRefusal::None:
      break;
  }
  return destination + " can be used";
}

}  // namespace quillet
