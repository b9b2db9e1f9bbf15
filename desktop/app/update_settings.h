// The settings store's part in the software update: it records the installed version once an
// update is in, and it names the update server the client asks.
//
// Only the interfaces of desktop/update are used here (no code of it is linked), so the
// application core and the update library stay independent of each other.
#pragma once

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

}  // namespace quillet
