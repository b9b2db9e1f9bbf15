// cofferctl config: the desktop program's settings by their registry names, for machines without
// a display and for scripts; writes keep the Preferences dialog's rules. The update server's two
// optional values are listed and set here too, though nothing creates them: unset, the listing
// shows the server the update client falls back to.
#include <algorithm>
#include <cctype>
#include <iostream>
#include <optional>
#include <utility>

#include "cli/command.h"
#include "common/text.h"
#include "desktop/app/setting_values.h"
#include "desktop/app/update_settings.h"
#include "desktop/driverctl/vault_ctl.h"
#include "platform/error.h"
#include "platform/registry.h"

namespace quillet::cli {
namespace {

int Config(const std::vector<std::string>& words);

const Command kConfig{"config", "config [NAME [VALUE]]",
                      "lists the settings, shows one, or sets one (names as in the registry: HotKey, LockAfterMin, SMTPPort, "
                      "..., UpdateServer, UpdatePort; an empty VALUE unsets UpdateServer or UpdatePort)",
                      Config};

// The longest host name DNS carries.
constexpr size_t kMaxHostLength = 253;

platform::RegistryKey SettingsKey() { return {platform::Hive::LocalMachine, SettingsStore::kKeyPath}; }

// The value as the update client takes it. One that is not stored, or that the client cannot use
// (it then asks its built-in server), is shown as the client's default and marked so.
std::string UpdateValueText(const SettingsStore& store, const std::string& name) {
  const UpdateSettings effective = UpdateSettingsFromStore(store);
  const bool server = name == kUpdateServerValue;
  const std::string text = server ? effective.server : std::to_string(effective.port);
  platform::RegistryValue stored;
  if (SettingsKey().QueryValue(name, &stored) != platform::ERROR_SUCCESS) return text + " (default)";
  std::string storedServer;
  uint32_t storedPort = 0;
  const bool used = server ? SettingsKey().GetString(name, &storedServer) == platform::ERROR_SUCCESS &&
                                 storedServer == effective.server
                           : SettingsKey().GetDword(name, &storedPort) == platform::ERROR_SUCCESS &&
                                 storedPort == effective.port;
  return used ? text : text + " (default: the stored value is not usable)";
}

std::optional<std::string> CheckUpdateServer(const std::string& value) {
  if (value.find("://") != std::string::npos) return "takes a host name or address, not a URL";
  const bool hostCharacters = std::all_of(value.begin(), value.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == ':';
  });
  if (!hostCharacters) return "takes a host name or address (letters, digits, '.', '-', '_' and ':')";
  if (value.size() > kMaxHostLength) return "takes at most " + std::to_string(kMaxHostLength) + " characters";
  return std::nullopt;
}

// In the words of the SMTP port's check.
std::optional<std::string> CheckUpdatePort(const std::string& value, uint32_t* port) {
  if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return "Please enter a positive integer.";
  }
  const auto number = ParseNumber(value);
  if (!number || *number < 1 || *number > 65535) return "Please enter an integer between 1 and 65535.";
  *port = uint32_t(*number);
  return std::nullopt;
}

// Nothing when written, otherwise what to tell the user and the exit code.
std::optional<std::pair<std::string, int>> WriteUpdateValue(const std::string& name, const std::string& value) {
  const platform::RegistryKey key = SettingsKey();
  uint32_t error = platform::ERROR_SUCCESS;
  if (value.empty()) {
    // Unset: the client goes back to its built-in server.
    error = key.DeleteValue(name);
    if (error == platform::ERROR_FILE_NOT_FOUND) error = platform::ERROR_SUCCESS;
  } else if (name == kUpdateServerValue) {
    if (auto refusal = CheckUpdateServer(value)) return std::pair(*refusal, 2);
    error = key.Create();
    if (error == platform::ERROR_SUCCESS) error = key.SetString(name, value);
  } else {
    uint32_t port = 0;
    if (auto refusal = CheckUpdatePort(value, &port)) return std::pair(*refusal, 2);
    error = key.Create();
    if (error == platform::ERROR_SUCCESS) error = key.SetDword(name, port);
  }
  if (error != platform::ERROR_SUCCESS) return std::pair(platform::Win32ErrorText(error), 1);
  return std::nullopt;
}

std::optional<std::string> FindUpdateValueName(const std::string& name) {
  for (const char* known : {kUpdateServerValue, kUpdatePortValue}) {
    if (EqualsIgnoreCase(name, known)) return std::string(known);
  }
  return std::nullopt;
}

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
      std::cout << name << "\t" << UpdateValueText(store, name) << "\n";
    }
    return 0;
  }
  if (const auto name = FindUpdateValueName(positional[0])) {
    if (positional.size() == 1) {
      std::cout << UpdateValueText(store, *name) << "\n";
      return 0;
    }
    if (const auto refusal = WriteUpdateValue(*name, positional[1])) {
      std::cerr << "cofferctl config: " << *name << ": " << refusal->first << "\n";
      return refusal->second;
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
  // As the Preferences dialog's OK: the new time-out goes to the driver at once.
  if (*name == "LockAfterMin") VaultCtlSetIdleTime(uint64_t(store.AutoLockTimeoutSeconds()));
  return 0;
}

}  // namespace

std::vector<Command> ConfigCommands() { return {kConfig}; }

}  // namespace quillet::cli
