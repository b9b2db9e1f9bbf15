// cofferctl config: the desktop program's settings by their registry names, for machines without
// a display and for scripts; writes keep the Preferences dialog's rules. The update server's two
// optional values are listed and set here too, though nothing creates them: unset, the listing
// shows the server the update client falls back to.
#include <iostream>

#include "cli/command.h"
#include "common/text.h"
#include "desktop/app/setting_values.h"
#include "desktop/app/update_settings.h"
#include "desktop/app/vault_backend.h"

namespace quillet::cli {
namespace {

int Config(const std::vector<std::string>& words);

const Command kConfig{"config", "config [NAME [VALUE]]",
                      "lists the settings, shows one, or sets one (names as in the registry: HotKey, LockAfterMin, SMTPPort, "
                      "..., SMTPAllowPlainAuth, UpdateServer, UpdatePort; an empty VALUE unsets UpdateServer or UpdatePort)",
                      Config};

int Config(const std::vector<std::string>& words) {
  const Arguments args(words, {}, {});
  if (!args.error().empty()) return Usage(kConfig, args.error());
  if (args.help()) return Usage(kConfig);
  const auto& positional = args.positional();
  if (positional.size() > 2) return Usage(kConfig, "give at most a name and a value");
  const SettingsStore store;
  if (positional.empty()) {
    for (const SettingName& setting : SettingNames()) {
      std::string value = ReadSettingText(store, setting.name);
      // Shown on request only, not in a listing that may end up in a log.
      if (std::string(setting.name) == "SMTPPassword" && !value.empty()) value = "********";
      std::cout << setting.name << "\t" << value << "\n";
    }
    for (const char* name : {kUpdateServerValue, kUpdatePortValue}) {
      std::cout << name << "\t" << UpdateSettingText(name) << "\n";
    }
    return 0;
  }
  if (const auto name = FindUpdateSettingName(positional[0])) {
    if (positional.size() == 1) {
      std::cout << UpdateSettingText(*name) << "\n";
      return 0;
    }
    if (const auto refusal = WriteUpdateSetting(*name, positional[1])) {
      std::cerr << "cofferctl config: " << *name << ": " << refusal->reason << "\n";
      return refusal->invalid ? 2 : 1;
    }
    return 0;
  }
  const auto name = FindSettingName(positional[0]);
  if (!name) return Usage(kConfig, "there is no setting '" + positional[0] + "' (cofferctl config lists them)");
  if (positional.size() == 1) {
    std::cout << ReadSettingText(store, *name) << "\n";
    return 0;
  }
  std::string value = positional[1];
  if (*name == "DefaultVaultPath" && !value.empty()) value = Utf16ToUtf8(ImagePathArgument(value));
  if (const auto refusal = WriteSettingText(store, *name, value)) {
    std::cerr << "cofferctl config: " << *name << ": " << *refusal << "\n";
    return 2;
  }
  if (*name == "LockAfterMin") {
    SystemVaultBackend backend;
    SendAutoLockTimeout(store, backend);
  }
  return 0;
}

}  // namespace

std::vector<Command> ConfigCommands() { return {kConfig}; }

}  // namespace quillet::cli
