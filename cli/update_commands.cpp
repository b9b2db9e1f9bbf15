// cofferctl update: runs the core's software update job: asks the update server which installed
// files have newer versions and, with --install, installs them.
#include <atomic>
#include <iostream>
#include <thread>

#include "cli/command.h"
#include "cli/terminal_prompts.h"
#include "desktop/app/settings_store.h"
#include "desktop/app/software_update.h"
#include "desktop/app/update_settings.h"
#include "platform/termination_signal.h"
#include "platform/termination_signal_wait.h"

namespace quillet::cli {
namespace {

int Update(const std::vector<std::string>& words);

const Command kUpdate{"update", "update [--install] [--server HOST] [--port N]",
                      "lists the newer program files the update server offers; --install installs them into the installation folder",
                      Update};

// A tab-separated report on stdout: the installed and available versions, one line per file with
// its folder prefix, version and size, then whether a reboot and a restart are needed.
void PrintList(const UpdateSettings& settings, const UpdateList& list) {
  std::cout << "installed\t" << settings.installedVersion << "\n"
            << "available\t" << list.availableVersion << "\n";
  for (const auto& entry : list.entries) {
    std::string folder;
    // An entry with no folder gets no prefix, so files at the top of the installation print as
    // just their name.
    EntryRelativeFolder(entry, &folder);
    std::cout << "file\t" << (folder.empty() ? "" : folder + "/") << entry.fileName << "\t"
              << entry.version << "\t" << entry.size << "\n";
  }
  std::cout << "reboot\t" << (list.reboot ? "yes" : "no") << "\n"
            << "restart\t" << (list.restart ? "yes" : "no") << "\n";
}

// The job with a cancel token that Ctrl+C and SIGTERM set too, so that an interrupted install
// restores the files it replaced instead of leaving a mix of old and new ones. The signals are
// held back from every thread (BlockTerminationSignals) before the job starts.
JobWork CancelledByTerminationSignals(JobWork work) {
  // The work gets its own token instead of the job's. The watcher sets it on a termination signal
  // or when the job's own token is cancelled, so both ways of stopping reach the work.
  return [work = std::move(work)](JobContext& job) {
    CancelToken cancel;
    std::atomic<bool> over = false;
    std::thread watcher([&] {
      // Each wait is bounded, so the loop sees `over` soon after the work returns and join does
      // not wait forever.
      while (!over) {
        if (platform::WaitForTerminationSignalFor(200) != 0 || job.cancel.Cancelled()) cancel.Cancel();
      }
    });
    JobContext context{job.prompts, job.progress, cancel};
    work(context);
    // The watcher holds `cancel` and `over` by reference, so it is stopped and joined before they
    // leave scope.
    over = true;
    watcher.join();
  };
}

int Update(const std::vector<std::string>& words) {
  const Arguments args(words, {"server", "port"}, {"install"});
  if (!args.error().empty()) return Usage(kUpdate, args.error());
  if (args.help()) return Usage(kUpdate);
  if (!args.positional().empty()) return Usage(kUpdate, "takes no names");

  SoftwareUpdateRequest request;
  // The machine settings give the defaults; --server and --port replace them only after the core's
  // checks accept them.
  request.settings = UpdateSettingsFromStore(SettingsStore());
  request.install = args.Has("install");
  // No question after installing; a needed reboot or restart is printed on stderr below instead.
  request.askAfterInstall = false;
  UpdateSettings& settings = request.settings;
  if (const auto server = args.Value("server")) {
    if (const auto refusal = CheckUpdateServer(*server)) return Usage(kUpdate, "--server " + *refusal);
    settings.server = *server;
  }
  if (const auto port = args.Value("port")) {
    if (const auto refusal = CheckUpdatePort(*port, &settings.port)) return Usage(kUpdate, "--port: " + *refusal);
  }
  // The installed version is needed for any check, the installation folder only when installing.
  if (settings.installedVersion.empty()) {
    std::cerr << "cofferctl: the installed version is not recorded (\"version\" of the machine settings)\n";
    return 1;
  }
  if (request.install && settings.installPath.empty()) {
    std::cerr << "cofferctl: the installation folder is not recorded (\"installPath\" of the machine settings)\n";
    return 1;
  }

  // This comes before RunCoreJob, so any thread started from here on, the watcher included, begins
  // with the signals already held back.
  platform::BlockTerminationSignals();
  SettingsVersionStore versions;
  SoftwareUpdateOutcome outcome;
  RunCoreJob(args, CancelledByTerminationSignals(SoftwareUpdateJob(request, versions, &outcome)));
  switch (outcome.result) {
    case SoftwareUpdateResult::NoUpdates:
      std::cout << "installed\t" << settings.installedVersion << "\n";
      return 0;
    case SoftwareUpdateResult::Available:
      PrintList(settings, outcome.list);
      std::cerr << "cofferctl update --install installs them.\n";
      return 0;
    case SoftwareUpdateResult::Installed:
      PrintList(settings, outcome.list);
      // An install that reports an error still lists the files before failing with status 1.
      if (!outcome.error.empty()) return 1;
      if (outcome.question == CompletionQuestion::Reboot) std::cerr << "A reboot is required for this update.\n";
      if (outcome.question == CompletionQuestion::Restart) std::cerr << "A program restart is required for this update.\n";
      return 0;
    case SoftwareUpdateResult::Failed:
    case SoftwareUpdateResult::Cancelled:
      return 1;
  }
  // Reached only by a result outside the listed cases.
  return 1;
}

}  // namespace

std::vector<Command> UpdateCommands() { return {kUpdate}; }

}  // namespace quillet::cli
