/*
 * Runs the software update as a job, with every message going through the job's prompts. The
 * returned work first asks the server for its update list and stops with a message when there is
 * nothing newer or the check fails. When installing is requested and no cancel has been seen,
 * Install runs InstallWorker. The worker's reports go to a sink that forwards byte progress, warns
 * when no version is reported, and passes the job's cancel on to the worker's control. Every
 * result, error and question is written into the caller's SoftwareUpdateOutcome. Tell picks a
 * caption from the icon.
 */
#include "desktop/app/software_update.h"

#include "desktop/update/install_worker.h"
#include "desktop/update/update_check.h"
#include "desktop/update/worker_control.h"

namespace quillet {
namespace {

constexpr uint32_t kMsgRestartQuestion = 2100;
constexpr uint32_t kMsgRebootQuestion = 2101;
constexpr uint32_t kMsgNoUpdates = 2102;
constexpr uint32_t kMsgInstalled = 2103;

constexpr char kRestoredNote[] = "; the files replaced so far were restored";

// Shows literal text whose caption follows the icon: Error and Warning get their own captions,
// while Information and Question both fall through to the Information caption.
void Tell(JobContext& job, const std::string& text, MessageIcon icon) {
  const CaptionRole caption = icon == MessageIcon::Error     ? CaptionRole::Error
                              : icon == MessageIcon::Warning ? CaptionRole::Warning
                                                             : CaptionRole::Information;
  job.prompts.ShowMessage(Message::FromText(text, caption, icon));
}

void Install(const SoftwareUpdateRequest& request, VersionStore& versions, JobContext& job,
             SoftwareUpdateOutcome* outcome) {
  const UpdateClient client(request.settings);
  WorkerControl control;
  UpdateProgress last;
  // Copies every report into `last`, since the result switch below reads errorText and the
  // completion question only from it. A cancel seen here is handed to the worker through `control`
  // rather than stopping anything directly.
  const auto sink = [&](UpdateReport kind, const UpdateProgress& progress) {
    last = progress;
    if (kind == UpdateReport::NoVersion) Tell(job, progress.errorText, MessageIcon::Warning);
    if (kind == UpdateReport::Progress) {
      job.progress.Report({InstallingText(progress), progress.bytesDone, progress.totalBytes});
    }
    // The worker looks at its control right after each report.
    if (job.cancel.Cancelled()) control.Cancel();
  };
  // Run returns its result before the switch reads `last`; the sink holds references to this
  // function's locals, so it is only used during this call.
  const InstallResult result = InstallWorker(client, versions, sink, &control).Run();
  switch (result) {
    case InstallResult::Installed:
      outcome->result = SoftwareUpdateResult::Installed;
      outcome->error = last.errorText;
      outcome->question = QuestionAfterInstall(last);
      job.prompts.ShowMessage(Message::FromString(kMsgInstalled));
      // Installed with a non-empty errorText means the files went in but a later step reported a
      // problem, so it is shown as a warning after the success message.
      if (!outcome->error.empty()) Tell(job, "The files are installed, but " + outcome->error, MessageIcon::Warning);
      // With askAfterInstall off, questionAccepted stays false and the caller reads `question`
      // itself.
      if (request.askAfterInstall && outcome->question != CompletionQuestion::None) {
        const uint32_t id = outcome->question == CompletionQuestion::Reboot ? kMsgRebootQuestion : kMsgRestartQuestion;
        outcome->questionAccepted =
            job.prompts.AskYesNo(Message::FromString(id, CaptionRole::Question, MessageIcon::Question));
      }
      return;
    case InstallResult::NoList:
      outcome->result = SoftwareUpdateResult::Failed;
      outcome->error = last.errorText;
      Tell(job, outcome->error, MessageIcon::Error);
      return;
    case InstallResult::DownloadFailed:
      outcome->result = SoftwareUpdateResult::Failed;
      outcome->error = last.errorText;
      // Only a download failure and a cancel add the note that replaced files were restored;
      // NoList and NotPermitted show the worker's text alone.
      Tell(job, outcome->error + kRestoredNote, MessageIcon::Error);
      return;
    case InstallResult::NotPermitted:
      outcome->result = SoftwareUpdateResult::Failed;
      outcome->error = last.errorText;
      Tell(job, outcome->error, MessageIcon::Error);
      return;
    case InstallResult::Cancelled:
      outcome->result = SoftwareUpdateResult::Cancelled;
      // A cancel leaves `error` empty.
      Tell(job, std::string("The update was cancelled") + kRestoredNote, MessageIcon::Information);
      return;
  }
}

}  // namespace

JobWork SoftwareUpdateJob(SoftwareUpdateRequest request, VersionStore& versions,
                          SoftwareUpdateOutcome* outcome) {
  // The request is moved into the lambda, while `versions` and `outcome` are held by reference and
  // pointer, so both must outlive the job.
  return [request = std::move(request), &versions, outcome](JobContext& job) {
    *outcome = SoftwareUpdateOutcome();
    const UpdateSettings& settings = request.settings;
    // Bytes 0 of 0: this stage has no size to report.
    job.progress.Report({"Asking " + settings.server + ":" + std::to_string(settings.port) + " for updates", 0, 0});
    UpdateCheck check = CheckForUpdates(UpdateClient(settings));
    // The list is kept in the outcome whatever the check's result.
    outcome->list = std::move(check.list);
    switch (check.result) {
      case UpdateCheckResult::NoUpdates:
        outcome->result = SoftwareUpdateResult::NoUpdates;
        job.prompts.ShowMessage(Message::FromString(kMsgNoUpdates));
        return;
      case UpdateCheckResult::Failed:
        outcome->result = SoftwareUpdateResult::Failed;
        outcome->error = check.error;
        Tell(job, check.error, MessageIcon::Error);
        return;
      case UpdateCheckResult::Available:
        break;
    }
    outcome->result = SoftwareUpdateResult::Available;
    Tell(job, AvailableUpdatesText(outcome->list.entries.size()), MessageIcon::Information);
    // Without install the result stays Available and nothing is downloaded.
    if (!request.install) return;
    // This is the only cancel check outside the worker; once Install starts, a cancel is seen only
    // at the sink's reports.
    if (job.cancel.Cancelled()) {
      outcome->result = SoftwareUpdateResult::Cancelled;
      return;
    }
    Install(request, versions, job, outcome);
  };
}

}  // namespace quillet
