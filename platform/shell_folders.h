// The shell's special folders, as platform.md maps them.
#pragma once

#include <string>

namespace quillet::platform {

// CSIDL_APPDATA: $XDG_DATA_HOME, default ~/.local/share; created when missing (as with
// CSIDL_FLAG_CREATE). No trailing '/'.
std::string AppDataDir();

// CSIDL_COMMON_APPDATA: `programdata` under the machine root; created when missing.
std::string CommonAppDataDir();

}  // namespace quillet::platform
