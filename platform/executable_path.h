// The path of the running program's own file. Kept apart from paths.h so that the statically
// linked self-extractor can use it without pulling in the user-database look-ups there.
#pragma once

#include <string>

namespace quillet::platform {

// The resolved path of /proc/self/exe; empty when it cannot be read.
std::string ExecutablePath();

}  // namespace quillet::platform
