// Loadable modules (LoadLibrary, GetProcAddress, FreeLibrary on Windows).
#pragma once

#include <string>

namespace quillet::platform {

using ModuleHandle = void*;

// Nothing on failure.
ModuleHandle LoadModule(const std::string& path);
void* ModuleSymbol(ModuleHandle module, const char* name);
void FreeModule(ModuleHandle module);

}  // namespace quillet::platform
