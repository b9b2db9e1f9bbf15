// cofferctl update: asks the update server which installed files have newer versions and, with
// --install, installs them as the update dialog's install worker does.
#include <atomic>
#include <iostream>
#include <memory>
#include <thread>

#include "cli/command.h"
#include "cli/progress.h"
#include "desktop/app/language.h"
#include "desktop/app/settings_store.h"
#include "desktop/app/update_settings.h"
#include "desktop/update/install_worker.h"
#include "desktop/update/update_check.h"
#include "desktop/update/update_texts.h"
#include "platform/termination_signal.h"
#include "platform/termination_signal_wait.h"

namespace quillet::cli {
namespace {

constexpr uint32_t kMsgNoUpdates = 2102;  // "There are no updates available"
constexpr uint32_t kMsgInstalled = 2103;  // "All updates were successfully installed"

int Update(const std::vector<std::string>& words);

const Command kUpdate{"update", "update [--install] [--server HOST] [--port N]",
                      "lists the newer program files the update server offers; --install installs them into the installation folder",
                      Update};

void PrintList(const UpdateSettings& settings, const UpdateList& list) {
  std::cout << "installed\t" << settings.installedVersion << "\n"
            << "available\t" << list.availableVersion << "\n";
  for (const auto& entry : list.entries) {
    std::string folder;
    EntryRelativeFolder(entry, &folder);
    std::cout << "file\t" << (folder.empty() ? "" : folder + "/") << entry.fileName << "\t"
              << entry.version << "\t" << entry.size << "\n";
  }
  std::cout << "reboot\t" << (list.reboot ? "yes" : "no") << "\n"
            << "restart\t" << (list.restart ? "yes" : "no") << "\n";
}

// Runs the install worker on a thread of its own while this one waits for Ctrl+C or SIGTERM,
// which cancel the update: the worker then restores the files it replaced.
int Install(const UpdateClient& client) {
  platform::BlockTerminationSignals();
  SettingsVersionStore versions;
  WorkerControl control;
  UpdateProgress last;
  std::atomic<bool> finished = false;
  InstallResult result = InstallResult::NoList;
  {
    ProgressLine progress("Installing updates");
    const auto sink = [&](UpdateReport kind, const UpdateProgress& report) {
      if (kind == UpdateReport::NoVersion) {
        std::cerr << "cofferctl: note: the server names no version; the recorded version stays as it is\n";
      }
      if (kind == UpdateReport::Progress) progress.Show(unsigned(report.overallPercent));
      last = report;
    };
    std::thread worker([&] {
      result = InstallWorker(client, versions, sink, &control).Run();
      finished = true;
    });
    bool cancelling = false;
    while (!finished) {
      if (platform::WaitForTerminationSignalFor(200) != 0 && !cancelling) {
        cancelling = true;
        control.Cancel();
      }
    }
    worker.join();
  }
  switch (result) {
    case InstallResult::Installed:
      if (!last.errorText.empty()) {
        std::cerr << "cofferctl: the files are installed, but " << last.errorText << "\n";
        return 1;
      }
      std::cerr << EnglishString(kMsgInstalled) << ".\n";
      if (last.reboot) std::cerr << "A reboot is required for this update.\n";
      else if (last.restart) std::cerr << "A program restart is required for this update.\n";
      return 0;
    case InstallResult::NoList:
      std::cerr << "cofferctl: " << kNoListError << "\n";
      return 1;
    case InstallResult::DownloadFailed:
      std::cerr << "cofferctl: " << last.errorText << "; the files replaced so far were restored\n";
      return 1;
    case InstallResult::Cancelled:
      std::cerr << "cofferctl: update cancelled; the files replaced so far were restored\n";
      return 1;
  }
  return 1;
}

int Update(const std::vector<std::string>& words) {
  const Arguments args(words, {"server", "port"}, {"install"});
  if (!args.error().empty()) return Usage(kUpdate, args.error());
  if (args.help()) return Usage(kUpdate);
  if (!args.positional().empty()) return Usage(kUpdate, "takes no names");

  UpdateSettings settings = UpdateSettingsFromStore(SettingsStore());
  if (const auto server = args.Value("server")) {
    if (const auto refusal = CheckUpdateServer(*server)) return Usage(kUpdate, "--server " + *refusal);
    settings.server = *server;
  }
  if (const auto port = args.Value("port")) {
    if (const auto refusal = CheckUpdatePort(*port, &settings.port)) return Usage(kUpdate, "--port: " + *refusal);
  }
  if (settings.installedVersion.empty()) {
    std::cerr << "cofferctl: the installed version is not recorded (\"version\" of the machine settings)\n";
    return 1;
  }
  if (args.Has("install") && settings.installPath.empty()) {
    std::cerr << "cofferctl: the installation folder is not recorded (\"installPath\" of the machine settings)\n";
    return 1;
  }

  const UpdateClient client(settings);
  std::cerr << "Asking " << settings.server << ":" << settings.port << " for updates...\n";
  const UpdateCheck check = CheckForUpdates(client);
  if (check.result == UpdateCheckResult::NoUpdates) {
    std::cerr << EnglishString(kMsgNoUpdates) << ".\n";
    std::cout << "installed\t" << settings.installedVersion << "\n";
    return 0;
  }
  if (check.result == UpdateCheckResult::Failed) {
    std::cerr << "cofferctl: " << EnglishString(kMsgNoUpdates) << ": " << check.error << "\n";
    return 1;
  }
  const UpdateList& list = check.list;
  PrintList(settings, list);
  std::cerr << AvailableUpdatesText(list.entries.size())
            << (args.Has("install") ? "." : " (cofferctl update --install installs them).") << "\n";
  if (!args.Has("install")) return 0;
  std::cout << std::flush;
  return Install(client);
}

}  // namespace

std::vector<Command> UpdateCommands() { return {kUpdate}; }

}  // namespace quillet::cli
