// cofferctl start, stop and status: the driver stand-in and the service, and what they serve.
#include <iostream>

#include "cli/command.h"
#include "common/text.h"
#include "desktop/app/service_control.h"
#include "desktop/app/vault_catalogue.h"
#include "desktop/vaults/vault_lifecycle.h"

namespace quillet::cli {
namespace {

int Start(const std::vector<std::string>& words);
int Stop(const std::vector<std::string>& words);
int Status(const std::vector<std::string>& words);

const Command kStart{"start", "start", "registers when needed and starts the driver stand-in and the service", Start};
const Command kStop{"stop", "stop", "stops the service and the driver stand-in (refused while a vault is unlocked)", Stop};
const Command kStatus{"status", "status", "lists the unlocked drives: letter, image, device, mount folder", Status};

int Start(const std::vector<std::string>& words) {
  const Arguments args(words, {}, {});
  // A parse error and any positional word both get the same "takes no arguments" reply. They are
  // checked before --help, so help is shown only when the words are otherwise empty.
  if (!args.error().empty() || !args.positional().empty()) return Usage(kStart, "takes no arguments");
  if (args.help()) return Usage(kStart);
  std::string message;
  // On failure the message filled in by the call is printed as it stands and the exit status is 1.
  // Success is reported on stderr, which keeps stdout empty.
  if (!StartDriverAndService(&message)) {
    std::cerr << "cofferctl: " << message << "\n";
    return 1;
  }
  std::cerr << "The driver stand-in and the service are running.\n";
  return 0;
}

int Stop(const std::vector<std::string>& words) {
  const Arguments args(words, {}, {});
  if (!args.error().empty() || !args.positional().empty()) return Usage(kStop, "takes no arguments");
  if (args.help()) return Usage(kStop);
  std::string message;
  if (!StopServiceAndDriver(&message)) {
    std::cerr << "cofferctl: " << message << "\n";
    return 1;
  }
  std::cerr << "The service and the driver stand-in are stopped.\n";
  return 0;
}

int Status(const std::vector<std::string>& words) {
  const Arguments args(words, {}, {});
  if (!args.error().empty() || !args.positional().empty()) return Usage(kStatus, "takes no arguments");
  if (args.help()) return Usage(kStatus);
  // Status only reads. It asks whether each of the two services is running, lists the unlocked
  // drives, and exits 0 whether or not they run.
  ServiceControl control;
  std::cout << "driver  " << (control.IsRunning(kDriverServiceName) ? "running" : "stopped") << "\n"
            << "service " << (control.IsRunning(kVaultServiceName) ? "running" : "stopped") << "\n";
  for (const UnlockedDrive& drive : ListUnlockedDrives(VaultCatalogue())) {
    // One tab-separated line per unlocked drive: letter, image path or "-" when none is recorded,
    // device, and mount folder or a note that no file system is mounted.
    std::cout << drive.letter.Drive() << "\t" << (drive.image.empty() ? "-" : Utf16ToUtf8(drive.image)) << "\t"
              << drive.device << "\t" << (drive.mountFolder.empty() ? "(no file system mounted)" : drive.mountFolder)
              << "\n";
  }
  return 0;
}

}  // namespace

// Their order here is their order at the head of the help listing, since main appends this group
// first.
std::vector<Command> ServiceCommands() { return {kStart, kStop, kStatus}; }

}  // namespace quillet::cli
