// Whether this process may put files into a folder, asked before an update replaces anything.
#pragma once

#include <string>

namespace quillet::platform {

// True when this process may create, rename and delete entries in `folder`, or, when the folder
// does not exist yet, in its nearest existing ancestor (where the missing folders would be made).
// Asks the kernel for the effective user (access with AT_EACCESS), so a read-only file system and
// a folder of another user both count as not writable.
bool CanWriteInFolder(const std::string& folder);

}  // namespace quillet::platform
