// cofferctl's catalogue commands: the user's vaults as the desktop program keeps them, and the
// login that unlocks them all.
#include <iostream>

#include "cli/command.h"
#include "cli/terminal_prompts.h"
#include "cli/passwords.h"
#include "common/text.h"
#include "desktop/app/login.h"
#include "desktop/app/vault_backend.h"
#include "desktop/app/vault_catalogue.h"
#include "desktop/vaults/image_relocation.h"
#include "desktop/vaults/vault_jobs.h"
#include "desktop/vaults/vault_lifecycle.h"
#include "platform/terminal_line.h"

namespace quillet::cli {

namespace {

int List(const std::vector<std::string>& words);
int Login(const std::vector<std::string>& words);

const Command kList{"list", "list",
                    "lists the catalogue's vaults: drive, locked or unlocked, method, size in MiB, VaultId, image", List};
const Command kLogin{"login", "login [--password-fd N]",
                     "unlocks every vault of the catalogue with the master password, as the desktop program's start does",
                     Login};

int List(const std::vector<std::string>& words) {
  const Arguments args(words, {}, {});
  // Bad words are checked before --help, so "list --help x" reports a usage error (exit 2) instead
  // of printing the usage.
  if (!args.error().empty() || !args.positional().empty()) return Usage(kList, args.error().empty() ? "takes no arguments" : args.error());
  if (args.help()) return Usage(kList);
  const VaultCatalogue catalogue;
  const std::vector<CatalogueEntry> entries = catalogue.LoadAll();
  // An empty catalogue is not a failure: the note goes to stderr with the catalogue's path, and
  // the exit code is 0.
  if (entries.empty()) {
    std::cerr << "No vaults in the catalogue " << catalogue.path() << ".\n";
    return 0;
  }
  SystemVaultBackend backend;
  VaultListing listing(backend, catalogue);
  // Each row pairs a catalogue entry with its unlocked state, and each row prints as one
  // tab-separated line on stdout.
  for (const VaultRow& row : listing.Refresh()) {
    const CatalogueEntry& entry = row.entry;
    const bool unlocked = row.unlocked;
    // Shows the first two UTF-16 units of driveLetter, and "-" for an empty encryption so the
    // columns stay aligned.
    std::cout << Utf16ToUtf8(entry.driveLetter.substr(0, 2)) << "\t" << (unlocked ? "unlocked" : "locked") << "\t"
              << (entry.encryption.empty() ? "-" : Utf16ToUtf8(entry.encryption)) << "\t" << entry.maxSize << "\t"
              << Utf16ToUtf8(entry.driveGuid) << "\t" << Utf16ToUtf8(entry.realPath) << "\n";
  }
  return 0;
}

int Login(const std::vector<std::string>& words) {
  const Arguments args(words, {"password-fd"}, {});
  if (!args.error().empty() || !args.positional().empty()) return Usage(kLogin, args.error().empty() ? "takes no arguments" : args.error());
  if (args.help()) return Usage(kLogin);
  const auto master = ReadPassword(args, PasswordKind::Master, "Master password");
  // When no password is read, the command exits with 1 without touching any vault.
  if (!master) return 1;
  SystemVaultBackend backend;
  TerminalPrompts prompts(args);
  LoginState state;
  state.masterPassword = *master;
  CoreContext context{backend, prompts, state, VaultCatalogue(), 0, nullptr};
  LoginUnlockResult result;
  // The lambda fills result by reference, and result is read only after RunCoreJob returns, so the
  // lines below depend on the job being finished by then.
  RunCoreJob(args, [&](JobContext& job) {
    CoreContext core = JobCoreContext(context, job);
    result = LoginUnlock(core, RelocationHandler(core));
  });
  // Every vault is printed, including the failed ones, whose status is turned into message text,
  // before the overall outcome decides the exit code.
  for (const VaultUnlockResult& vault : result.vaults) {
    std::cout << Utf16ToUtf8(vault.entry.driveLetter.substr(0, 2)) << "\t"
              << (vault.unlocked ? "unlocked" : "failed: " + MessageText(Message::FromError(vault.status), LanguageStrings())) << "\t"
              << Utf16ToUtf8(vault.entry.realPath) << "\n";
  }
  if (!result.succeeded) return 1;
  // A successful unlock without confirmation still exits with 0 and only adds the warning on
  // stderr.
  if (!state.confirmed) {
    std::cerr << "cofferctl: the password is not the master password; the vaults above opened with it as "
                 "their own password.\n";
  }
  return 0;
}

}  // namespace

// Returns copies of both command records for Commands() to gather.
std::vector<Command> CatalogueCommands() { return {kList, kLogin}; }

}  // namespace quillet::cli
