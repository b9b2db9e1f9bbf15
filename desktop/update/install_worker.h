// The install worker: fetches the list again, downloads every entry and puts it in place while
// keeping a "~~~" backup of the file it replaces, restores everything when a download fails, and
// records the new version once all files are in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "desktop/update/update_client.h"
#include "desktop/update/version_store.h"
#include "desktop/update/worker_control.h"

namespace quillet {

inline constexpr char kNoListError[] = "Could not obtain list of files - General failure";
inline constexpr char kNoVersionError[] =
    "Could not obtain list of files - Invalid version returned from server";
inline constexpr char kDownloadError[] =
    "An error occurred while downloading the file - Entire update aborted";
inline constexpr char kInstallFileError[] =
    "An error occurred while installing the file - Entire update aborted";
inline constexpr char kVersionWriteError[] = "The new version could not be recorded";
// Followed by the folder. Nothing is downloaded or replaced when any target cannot be written.
inline constexpr char kCannotInstallHere[] =
    "The update cannot be installed: this user may not write to the installation folder ";
inline constexpr char kCannotInstallHint[] =
    "; nothing was changed. Run the update as a user who may write there (for example as root: "
    "sudo cofferctl update --install)";
inline constexpr char kBackupPrefix[] = "~~~";

// Window messages from the update workers to the dialog: the progress message carries an
// UpdateReport as wParam; the list message carries kListSucceeded or kListFailed.
inline constexpr uint32_t kUpdateProgressMessage = 1114;
inline constexpr uint32_t kUpdateListMessage = 1115;
inline constexpr uint32_t kListSucceeded = 0;
inline constexpr uint32_t kListFailed = 4;

// What a report means; the numbers are those of the progress message's wParam.
enum class UpdateReport : int {
  Progress = 0,  // progress, or completion when the done flag is set
  NoList = 1,
  NoVersion = 2,
  DownloadFailed = 3,
};

struct UpdateProgress {
  int entryCount = 0;
  int currentIndex = 0;  // from 0
  uint64_t totalBytes = 0;
  uint64_t bytesDone = 0;
  double overallPercent = 0;
  double filePercent = 0;
  std::string errorText;
  bool done = false;
  bool reboot = false;
  bool restart = false;
};

enum class InstallResult { Installed, NoList, DownloadFailed, Cancelled, NotPermitted };

// Reports reach the dialog through this; the worker goes on once it returns.
using UpdateSink = std::function<void(UpdateReport, const UpdateProgress&)>;

class InstallWorker {
 public:
  InstallWorker(const UpdateClient& client, VersionStore& versions, UpdateSink sink,
                WorkerControl* control = nullptr)
      : client_(client), versions_(versions), sink_(std::move(sink)), control_(control) {}

  InstallResult Run();

 private:
  struct Installed {
    std::string target;
    std::string backup;  // empty when the file was new
  };

  void Report(UpdateReport kind);
  bool Proceed() { return control_ == nullptr || control_->Proceed(); }
  // Takes the backup and writes the file; false on any failure (the entry is then in `installed_`
  // so far as it needs undoing).
  bool Place(const UpdateEntry& entry, const std::string& bytes);
  // The entry's folder in the installation folder, with a final "/"; false for an unsafe entry.
  bool TargetFolder(const UpdateEntry& entry, std::string* folder) const;
  void RollBack();
  void DropBackups();

  const UpdateClient& client_;
  VersionStore& versions_;
  UpdateSink sink_;
  WorkerControl* control_;
  UpdateProgress progress_;
  std::vector<Installed> installed_;
};

}  // namespace quillet
