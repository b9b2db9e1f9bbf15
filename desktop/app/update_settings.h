// The settings store's part in the software update: it records the installed version once an
// update is in, and it names the update server the client asks, under the rules every editor of
// those two values keeps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "desktop/app/settings_store.h"
#include "desktop/update/update_client.h"
#include "desktop/update/version_store.h"

namespace quillet {

// Where packaging or an administrator points the client at the maker's update server. Neither
// value is created: without them the client asks its built-in server (kDefaultUpdateServer,
// port 80).
inline constexpr const char* kUpdateServerValue = "UpdateServer";  // host name or address (REG_SZ)
inline constexpr const char* kUpdatePortValue = "UpdatePort";      // 1..65535 (REG_DWORD)

// The installed version, "version" of the machine settings, as the installer writes it (REG_SZ).
class SettingsVersionStore : public VersionStore {
 public:
  // Refuses (false, nothing written) a version that SettingsStore::Version could not read back:
  // an empty one, one longer than 260 bytes or holding a NUL. Recording one of those would leave
  // every later list request without a version.
  bool WriteInstalledVersion(const std::string& version) override;
};

// The client's settings from the machine settings: the server and port above, "installPath"
// and "version".
UpdateSettings UpdateSettingsFromStore(const SettingsStore& store);

// The server's rule: a host name or address (letters, digits, '.', '-', '_' and ':'), not a
// URL, at most 253 characters. Nothing when `value` keeps it, otherwise why not.
std::optional<std::string> CheckUpdateServer(const std::string& value);
// The port's rule, in the words of the SMTP port's check: a decimal number from 1 to 65535.
std::optional<std::string> CheckUpdatePort(const std::string& value, uint16_t* port);

// kUpdateServerValue or kUpdatePortValue as spelled there, for a name given in any case.
std::optional<std::string> FindUpdateSettingName(const std::string& name);

// The value the client takes, as text; one that is not stored, or that the client cannot use
// (it then asks its built-in server), is the client's default, marked so.
std::string UpdateSettingText(const std::string& name);

struct UpdateSettingRefusal {
  std::string reason;
  bool invalid;  // the value breaks the rule (false: the registry refused the write)
};
// Checks the value against its rule and writes it; an empty value unsets it, so the client goes
// back to its built-in server. Nothing when done.
std::optional<UpdateSettingRefusal> WriteUpdateSetting(const std::string& name, const std::string& value);

}  // namespace quillet
