// A temporary folder that belongs to the user alone. On Windows TEMP is a folder of the user's
// profile; /tmp is shared by every user, where a file of a well-known name could be planted in
// advance (a link to somewhere else) or removed by no one but its owner.
#pragma once

#include <cstdint>
#include <string>

namespace quillet::platform {

// `<TempDir()>/<name>-<user id>`, created with mode 0700 when missing. An existing one is taken
// only when it is a real folder (not a link) owned by the user; its mode is then set to 0700.
// Win32 error code: ERROR_ACCESS_DENIED when the name is taken by someone else or by a non-folder.
uint32_t UserTempFolder(const std::string& name, std::string* path);

}  // namespace quillet::platform
