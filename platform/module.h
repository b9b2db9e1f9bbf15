// Loadable modules (LoadLibrary, GetProcAddress on Windows). A module stays loaded for the life of
// the process: the method table keeps pointers into it.
#pragma once

#include <string>

namespace quillet::platform {

using ModuleHandle = void*;

// Nothing on failure.
ModuleHandle LoadModule(const std::string& path);
void* ModuleSymbol(ModuleHandle module, const char* name);

}  // namespace quillet::platform
