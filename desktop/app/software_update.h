// The software update as a job: asks the update server for its list, tells when there is nothing
// newer, and otherwise (when asked to install) downloads and installs the files with progress,
// keeping backups that are put back when a download fails or the user cancels. The update dialog
// and cofferctl update run it; the dialog's own states only show what it reports.
#pragma once

#include <string>

#include "desktop/app/job.h"
#include "desktop/update/update_client.h"
#include "desktop/update/update_list.h"
#include "desktop/update/update_texts.h"
#include "desktop/update/version_store.h"

namespace quillet {

struct SoftwareUpdateRequest {
  UpdateSettings settings;
  bool install = false;  // download and install when there is an update
  // Ask the reboot or restart question after installing, as the dialog does; cofferctl only
  // tells, from the outcome's `question`.
  bool askAfterInstall = true;
};

enum class SoftwareUpdateResult { NoUpdates, Available, Installed, Failed, Cancelled };

struct SoftwareUpdateOutcome {
  SoftwareUpdateResult result = SoftwareUpdateResult::Failed;
  UpdateList list;    // the server's list, when it gave one
  std::string error;  // why it failed; for Installed, what went wrong once the files were in
  CompletionQuestion question = CompletionQuestion::None;  // due after installing
  bool questionAccepted = false;  // Yes to it: the caller reboots or closes the program
};

// The job. Messages and the question go through the job's prompts, progress ("Asking ... for
// updates", then one stage an entry with bytes done of all bytes) through its progress sink; a
// cancel is seen at every progress report and between files, and restores what was replaced.
// `versions` records the new version and `outcome` is filled; both must outlive the job.
JobWork SoftwareUpdateJob(SoftwareUpdateRequest request, VersionStore& versions,
                          SoftwareUpdateOutcome* outcome);

}  // namespace quillet
