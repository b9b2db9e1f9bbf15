/*
 * Loads modules with dlopen, resolving every symbol up front and keeping them private, then looks
 * symbols up.
 */
#include "platform/module.h"

#include <dlfcn.h>

namespace quillet::platform {

ModuleHandle LoadModule(const std::string& path) { return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

void* ModuleSymbol(ModuleHandle module, const char* name) {
  return module ? ::dlsym(module, name) : nullptr;
}

}  // namespace quillet::platform
