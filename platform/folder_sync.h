// Making a folder's entries durable: a file just created or renamed there survives a crash only
// once its folder has been synced as well.
#pragma once

#include <cstdint>
#include <string>

namespace quillet::platform {

// fsync on the folder itself; a Win32 error code (0 on success).
uint32_t SyncFolder(const std::string& folder);

// Gives `to` the owner, group and permission bits of `from`, so that a file the service writes
// beside a user's file stays usable by that user. A Win32 error code; changing the owner needs
// the privilege the service runs with, and callers treat a refusal as harmless.
uint32_t CopyOwnerAndMode(const std::string& from, const std::string& to);

}  // namespace quillet::platform
