// Permission bits the system sets on files it writes.
#pragma once

#include <cstdint>
#include <string>

namespace quillet::platform {

// Lets everyone who may read the file also run it (as `chmod +x` does under the usual umask):
// a self-extracting package must be runnable once written. Win32 error code.
uint32_t MakeExecutable(const std::string& path);

// Gives a folder that the system made (not a link put in its place) an owner and permission bits.
uint32_t SetFolderOwner(const std::string& path, uint32_t uid, uint32_t gid, uint32_t mode);

}  // namespace quillet::platform
