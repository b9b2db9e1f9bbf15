/*
 * Runs one installation. It asks the client again for the signed list, adds up the entry sizes,
 * and checks that every target folder can be written before anything is touched. Then, for each
 * entry, it downloads the file, compares its SHA-256 with the hash the list names, and writes it
 * over the installed file after copying that file to a "~~~" backup. `installed_` records each
 * target and its backup in placement order, so RollBack can restore them on cancel or failure and
 * DropBackups can discard them after success. Every stage publishes `progress_` through Report,
 * and Proceed consults the optional control between steps.
 */
#include "desktop/update/install_worker.h"

#include <algorithm>
#include <span>

#include "desktop/update/update_trust.h"
#include "platform/file.h"
#include "platform/install_access.h"

namespace quillet {
namespace {

// A zero whole gives 0 instead of dividing by zero. The result is capped because a part can exceed
// its whole: 150 of 100 gives 100, not 150.
double Percent(uint64_t part, uint64_t whole) {
  if (whole == 0) return 0;
  return std::min(100.0, 100.0 * static_cast<double>(part) / static_cast<double>(whole));
}

// An empty path becomes "/", and "/opt/q" becomes "/opt/q/".
std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

}  // namespace

void InstallWorker::Report(UpdateReport kind) {
  if (sink_) sink_(kind, progress_);
}

// Example: installPath "/opt/q" with folder "lib\x" gives relative "lib/x", so the folder is
// "/opt/q/lib/x/". An empty relative folder gives "/opt/q/". Fails when installPath is empty or
// the entry is rejected.
bool InstallWorker::TargetFolder(const UpdateEntry& entry, std::string* folder) const {
  std::string relative;
  if (client_.Settings().installPath.empty() || !EntryRelativeFolder(entry, &relative)) return false;
  *folder = WithSlash(client_.Settings().installPath);
  if (!relative.empty()) *folder = WithSlash(*folder + relative);
  return true;
}

bool InstallWorker::Place(const UpdateEntry& entry, const std::string& bytes) {
  std::string folder;
  if (!TargetFolder(entry, &folder)) return false;
  const std::string target = folder + entry.fileName;
  // True when an earlier entry of this run already wrote the same target.
  const bool seen = std::any_of(installed_.begin(), installed_.end(),
                                [&](const Installed& i) { return i.target == target; });
  if (!seen) {
    // The backup is a copy, so the installed file is never missing and the new one keeps its
    // permissions when written over it. A list naming the same file twice keeps the first
    // backup, which holds the original.
    Installed record{target, {}};
    // A file that did not exist gets no backup, so RollBack only deletes it.
    if (platform::FileExists(target)) {
      record.backup = folder + kBackupPrefix + entry.fileName;
      if (platform::CopyFile(target, record.backup) != 0) return false;
    }
    installed_.push_back(std::move(record));
  }
  // The trailing "/" is stripped before the folders are created. The record was pushed first, so a
  // failure from here on is still undone by RollBack.
  if (folder.size() > 1 && platform::CreateDirectories(folder.substr(0, folder.size() - 1)) != 0) {
    return false;
  }
  const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return platform::WriteWholeFile(target, data) == 0;
}

void InstallWorker::RollBack() {
  // Undoes entries in the reverse of their placement order. Each target is deleted and then its
  // backup is renamed back over it. Errors from either call are ignored.
  for (auto it = installed_.rbegin(); it != installed_.rend(); ++it) {
    platform::DeleteFile(it->target);
    if (!it->backup.empty()) platform::RenameFile(it->backup, it->target);
  }
  installed_.clear();
}

// Clearing the list means a later RollBack in this run has nothing to undo.
void InstallWorker::DropBackups() {
  for (const Installed& i : installed_) {
    if (!i.backup.empty()) platform::DeleteFile(i.backup);
  }
  installed_.clear();
}

InstallResult InstallWorker::Run() {
  // Reset here so a repeated Run starts from empty progress and an empty undo list.
  progress_ = UpdateProgress();
  installed_.clear();
  UpdateList list;
  std::string error;
  if (!client_.RequestList(&list, &error)) {
    progress_.errorText = std::string(kNoListError) + ": " + error;
    Report(UpdateReport::NoList);
    return InstallResult::NoList;
  }
  progress_.reboot = list.reboot;
  progress_.restart = list.restart;
  progress_.entryCount = static_cast<int>(std::min<size_t>(list.entries.size(), INT32_MAX));
  // A missing version is reported but does not stop the run. The text is cleared so later reports
  // do not carry it.
  if (list.availableVersion.empty()) {
    progress_.errorText = kNoVersionError;
    Report(UpdateReport::NoVersion);
    progress_.errorText.clear();
  }
  for (const UpdateEntry& entry : list.entries) {
    // Saturating sum: each step adds at most the remaining headroom, so the total stops at
    // UINT64_MAX instead of wrapping.
    progress_.totalBytes += std::min(entry.size, UINT64_MAX - progress_.totalBytes);
  }
  // Every target is checked before the first file is replaced: an installation under /opt or
  // /usr that this user may not change would otherwise fail half way.
  for (const UpdateEntry& entry : list.entries) {
    std::string folder;
    // An entry that TargetFolder rejects is not checked here. It fails later in Place.
    if (TargetFolder(entry, &folder) && !platform::CanWriteInFolder(folder)) {
      progress_.errorText = kCannotInstallHere + client_.Settings().installPath + kCannotInstallHint;
      Report(UpdateReport::DownloadFailed);
      return InstallResult::NotPermitted;
    }
  }

  // `before` is the declared size of the entries already placed, and is the base for both progress
  // figures.
  uint64_t before = 0;
  for (size_t i = 0; i < list.entries.size(); ++i) {
    const UpdateEntry& entry = list.entries[i];
    progress_.currentIndex = static_cast<int>(i);
    progress_.bytesDone = before;
    progress_.filePercent = 0;
    progress_.overallPercent = Percent(before, progress_.totalBytes);
    Report(UpdateReport::Progress);
    if (!Proceed()) {
      RollBack();
      return InstallResult::Cancelled;
    }

    // The list's size is used, or the response's announced total when the list gave 0. Received
    // bytes are clamped to that size: for size 1000 and 1200 received, counted is 1000 and
    // filePercent is 100. When both sizes are 0, the percent stays 0.
    const auto onProgress = [&](uint64_t received, std::optional<uint64_t> total) {
      const uint64_t size = entry.size != 0 ? entry.size : total.value_or(0);
      const uint64_t counted = std::min(received, size);
      progress_.bytesDone = before + counted;
      progress_.filePercent = Percent(counted, size);
      progress_.overallPercent = Percent(before + counted, progress_.totalBytes);
      Report(UpdateReport::Progress);
      return Proceed();
    };
    std::string bytes;
    if (!client_.RequestFile(entry, &bytes, onProgress, &error)) {
      // A transfer stopped by the progress callback also fails the request, so a set cancel flag
      // turns the failure into a cancellation.
      if (control_ != nullptr && control_->Cancelled()) {
        RollBack();
        return InstallResult::Cancelled;
      }
      progress_.errorText = kDownloadError;
      Report(UpdateReport::DownloadFailed);
      RollBack();
      return InstallResult::DownloadFailed;
    }
    if (!Proceed()) {
      RollBack();
      return InstallResult::Cancelled;
    }
    // The list that names this hash is signed; bytes that differ were changed on the way.
    if (Sha256Hex(bytes) != EntrySha256(entry.extra)) {
      progress_.errorText = kHashMismatch;
      Report(UpdateReport::DownloadFailed);
      RollBack();
      return InstallResult::DownloadFailed;
    }
    if (!Place(entry, bytes)) {
      progress_.errorText = kInstallFileError;
      Report(UpdateReport::DownloadFailed);
      RollBack();
      return InstallResult::DownloadFailed;
    }
    // Saturating, like the total, so `before` never wraps past `totalBytes`.
    before += std::min(entry.size, UINT64_MAX - before);
  }

  // Backups go before the version is written, so a failed version write still ends as Installed,
  // with only errorText set.
  DropBackups();
  // An empty version would leave the program unable to ask for updates again.
  if (!list.availableVersion.empty() && !versions_.WriteInstalledVersion(list.availableVersion)) {
    progress_.errorText = kVersionWriteError;
  }
  progress_.bytesDone = progress_.totalBytes;
  progress_.filePercent = 100;
  progress_.overallPercent = 100;
  progress_.done = true;
  Report(UpdateReport::Progress);
  return InstallResult::Installed;
}

}  // namespace quillet
