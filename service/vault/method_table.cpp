/*
 * Keeps one process-wide table of cipher plug-ins. The table is filled by scanning a folder for
 * shared libraries that export all three entry points. It also tries the rows and their key
 * lengths, in order, against a caller's attempt.
 */
#include "service/vault/method_table.h"

#include <new>

#include "platform/directory.h"
#include "platform/module.h"
#include "platform/paths.h"

namespace quillet {

MethodTable& Methods() {
  // A function-local static, so it is built on first call and then shared by every caller.
  static MethodTable table;
  return table;
}

bool LoadMethods(MethodTable& table, const std::string& folder) {
  // Cleared first, so a reload or a failed load keeps no rows from an earlier call; an empty
  // folder name returns false with an empty table.
  table.Clear();
  if (folder.empty()) return false;
  for (const auto& file : platform::FindFiles(folder, "*.so")) {
    if (file.isDirectory) continue;
    platform::ModuleHandle module = platform::LoadModule(platform::JoinPath(folder, file.name));
    if (module == nullptr) continue;
    MethodEntry entry{};
    entry.getMethodInfo =
        reinterpret_cast<CxGetMethodInfoFn>(platform::ModuleSymbol(module, "CxGetMethodInfo"));
    entry.encrypt = reinterpret_cast<CxCipherFn>(platform::ModuleSymbol(module, "CxEncrypt"));
    entry.decrypt = reinterpret_cast<CxCipherFn>(platform::ModuleSymbol(module, "CxDecrypt"));
    if (!entry.getMethodInfo || !entry.encrypt || !entry.decrypt) continue;
    entry.getMethodInfo(&entry.info);
    try {
      table.Append(entry);
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  return table.MethodCount() != 0;
}

bool LoadMethods() { return LoadMethods(Methods(), platform::ProgramDir()); }

bool TryMethods(const MethodTable& table, const std::function<bool(const MethodEntry&, uint32_t)>& attempt,
                MethodChoice* chosen) {
  for (size_t index = 0; index < table.MethodCount(); ++index) {
    const MethodInfo& info = table[index].info;
    // A step of 0 would never advance; such a row offers its minimum length only.
    for (uint32_t length = info.MinKeyLength; length <= info.MaxKeyLength;) {
      if (attempt(table[index], length)) {
        *chosen = {index, length};
        return true;
      }
      // Example: Min 128, Max 256, Step 64 tries 128, 192 and 256; after 256, Max - length is 0,
      // which is below 64, so it stops. Because the check is made before adding, length never
      // passes Max or wraps, and a row with Min above Max is never tried.
      if (info.KeyLengthStep == 0 || info.MaxKeyLength - length < info.KeyLengthStep) break;
      length += info.KeyLengthStep;
    }
  }
  return false;
}

}  // namespace quillet
