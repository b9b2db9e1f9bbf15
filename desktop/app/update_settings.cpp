/*
 * Reads, checks and writes the update settings held in one LocalMachine settings key.
 * SettingsVersionStore writes the installed version and counts it as written only if SettingsStore
 * reads the same text back. UpdateSettingsFromStore takes the stored server and port only when
 * they are usable, and keeps the UpdateSettings defaults otherwise. CheckUpdateServer and
 * CheckUpdatePort hold the rules that WriteUpdateSetting applies before any write.
 * UpdateSettingText compares what is stored with what the client takes, to mark defaults.
 */
#include "desktop/app/update_settings.h"

#include <algorithm>

#include "common/text.h"
#include "platform/error.h"
#include "platform/registry.h"

namespace quillet {
namespace {

constexpr size_t kMaxVersionBytes = 260;  // what SettingsStore::Version keeps
// A longer server value read from the registry is ignored rather than shortened.
constexpr size_t kMaxServerBytes = 1023;
// The longest host name DNS carries.
constexpr size_t kMaxHostLength = 253;

// Every read and write here uses this key; writers call Create first so the key exists.
platform::RegistryKey SettingsKey() { return {platform::Hive::LocalMachine, SettingsStore::kKeyPath}; }

// Compares character ranges directly, so the result does not depend on the C locale as isalnum's
// does.
bool IsAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool SettingsVersionStore::WriteInstalledVersion(const std::string& version) {
  // Checked before touching the registry, so a refused version writes nothing.
  if (version.empty() || version.size() > kMaxVersionBytes ||
      version.find('\0') != std::string::npos) {
    return false;
  }
  const platform::RegistryKey key = SettingsKey();
  if (key.Create() != platform::ERROR_SUCCESS) return false;
  if (key.SetString("version", version) != platform::ERROR_SUCCESS) return false;
  // The write succeeds only if the read-back matches; a successful SetString whose value reads
  // back differently still returns false.
  return SettingsStore().Version() == version;
}

UpdateSettings UpdateSettingsFromStore(const SettingsStore& store) {
  UpdateSettings settings;
  settings.installPath = store.InstallPath();
  settings.installedVersion = store.Version();
  const platform::RegistryKey key = SettingsKey();
  std::string server;
  // A failed read, an empty string or one over 1023 bytes leaves the default server.
  if (key.GetString(kUpdateServerValue, &server) == platform::ERROR_SUCCESS && !server.empty() &&
      server.size() <= kMaxServerBytes) {
    settings.server = server;
  }
  uint32_t port = 0;
  // A DWORD outside 1..65535 would not fit the uint16_t port, so it keeps the default; for
  // example, a stored 70000 is ignored.
  if (key.GetDword(kUpdatePortValue, &port) == platform::ERROR_SUCCESS && port >= 1 && port <= 65535) {
    settings.port = uint16_t(port);
  }
  return settings;
}

std::optional<std::string> CheckUpdateServer(const std::string& value) {
  if (value.find("://") != std::string::npos) return "takes a host name or address, not a URL";
  const bool hostCharacters = !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
    return IsAsciiAlnum(c) || c == '.' || c == '-' || c == '_' || c == ':';
  });
  if (!hostCharacters) return "takes a host name or address (letters, digits, '.', '-', '_' and ':')";
  // Length comes after the character test, so an overlong value with a bad character reports the
  // characters.
  if (value.size() > kMaxHostLength) return "takes at most " + std::to_string(kMaxHostLength) + " characters";
  return std::nullopt;
}

std::optional<std::string> CheckUpdatePort(const std::string& value, uint16_t* port) {
  if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return "Please enter a positive integer.";
  }
  // Leading zeros aside, more than five digits is out of range whatever they are.
  const size_t first = std::min(value.find_first_not_of('0'), value.size());
  // For an all-zero value, find_first_not_of gives npos, which is clamped to the size, so digits
  // is empty.
  const std::string digits = value.substr(first);
  // "000080" keeps two digits and parses to 80. An empty result gives 0, which is refused. Six or
  // more significant digits become 0 without calling stoul, so stoul never sees a value that could
  // overflow.
  const uint32_t number = digits.size() > 5 ? 0 : (digits.empty() ? 0 : uint32_t(std::stoul(digits)));
  if (number < 1 || number > 65535) return "Please enter an integer between 1 and 65535.";
  *port = uint16_t(number);
  return std::nullopt;
}

std::optional<std::string> FindUpdateSettingName(const std::string& name) {
  // Returns the canonical spelling, which lets UpdateSettingText and WriteUpdateSetting compare
  // names with plain ==.
  for (const char* known : {kUpdateServerValue, kUpdatePortValue}) {
    if (EqualsIgnoreCase(name, known)) return std::string(known);
  }
  return std::nullopt;
}

std::string UpdateSettingText(const std::string& name) {
  const UpdateSettings effective = UpdateSettingsFromStore(SettingsStore());
  // Any name other than the server's is treated as the port.
  const bool server = name == kUpdateServerValue;
  const std::string text = server ? effective.server : std::to_string(effective.port);
  const platform::RegistryKey key = SettingsKey();
  platform::RegistryValue stored;
  // Nothing stored: the effective value is the client's default.
  if (key.QueryValue(name, &stored) != platform::ERROR_SUCCESS) return text + " (default)";
  std::string storedServer;
  uint32_t storedPort = 0;
  // A stored value of the wrong type, or one UpdateSettingsFromStore rejected, differs from the
  // effective value and is marked unusable; for example, a stored port 0 leaves the default port
  // in effect.
  const bool used = server ? key.GetString(name, &storedServer) == platform::ERROR_SUCCESS &&
                                 storedServer == effective.server
                           : key.GetDword(name, &storedPort) == platform::ERROR_SUCCESS &&
                                 storedPort == effective.port;
  return used ? text : text + " (default: the stored value is not usable)";
}

std::optional<UpdateSettingRefusal> WriteUpdateSetting(const std::string& name, const std::string& value) {
  const platform::RegistryKey key = SettingsKey();
  uint32_t error = platform::ERROR_SUCCESS;
  if (value.empty()) {
    error = key.DeleteValue(name);
    // Deleting an absent value counts as success, so unsetting twice is not an error.
    if (error == platform::ERROR_FILE_NOT_FOUND) error = platform::ERROR_SUCCESS;
  } else if (name == kUpdateServerValue) {
    if (auto refusal = CheckUpdateServer(value)) return UpdateSettingRefusal{*refusal, true};
    error = key.Create();
    if (error == platform::ERROR_SUCCESS) error = key.SetString(name, value);
  } else {
    // Any name other than the server's is checked and written as the port DWORD.
    uint16_t port = 0;
    if (auto refusal = CheckUpdatePort(value, &port)) return UpdateSettingRefusal{*refusal, true};
    error = key.Create();
    if (error == platform::ERROR_SUCCESS) error = key.SetDword(name, port);
  }
  // Rule refusals have already returned before any write, so only registry codes reach this point,
  // turned into text.
  if (error != platform::ERROR_SUCCESS) return UpdateSettingRefusal{platform::Win32ErrorText(error), false};
  return std::nullopt;
}

}  // namespace quillet
