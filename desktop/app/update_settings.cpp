#include "desktop/app/update_settings.h"

#include "platform/error.h"
#include "platform/registry.h"

namespace quillet {
namespace {

constexpr size_t kMaxVersionBytes = 260;  // what SettingsStore::Version keeps
constexpr size_t kMaxServerBytes = 1023;

}  // namespace

bool SettingsVersionStore::WriteInstalledVersion(const std::string& version) {
  if (version.empty() || version.size() > kMaxVersionBytes ||
      version.find('\0') != std::string::npos) {
    return false;
  }
  const platform::RegistryKey key(platform::Hive::LocalMachine, SettingsStore::kKeyPath);
  if (key.Create() != platform::ERROR_SUCCESS) return false;
  if (key.SetString("version", version) != platform::ERROR_SUCCESS) return false;
  return SettingsStore().Version() == version;
}

UpdateSettings UpdateSettingsFromStore(const SettingsStore& store) {
  UpdateSettings settings;
  settings.installPath = store.InstallPath();
  settings.installedVersion = store.Version();
  const platform::RegistryKey key(platform::Hive::LocalMachine, SettingsStore::kKeyPath);
  std::string server;
  if (key.GetString(kUpdateServerValue, &server) == platform::ERROR_SUCCESS && !server.empty() &&
      server.size() <= kMaxServerBytes) {
    settings.server = server;
  }
  uint32_t port = 0;
  if (key.GetDword(kUpdatePortValue, &port) == platform::ERROR_SUCCESS && port >= 1 && port <= 65535) {
    settings.port = uint16_t(port);
  }
  return settings;
}

}  // namespace quillet
