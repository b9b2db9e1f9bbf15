/*
 * Scans the Languages folder for modules and loads each one to read its display name, building the
 * list whose positions become language command indexes.
 */
#include "desktop/ui/frame/language_modules.h"

#include "desktop/app/resource_module.h"
#include "platform/directory.h"
#include "platform/paths.h"

namespace quillet::ui {

LanguageModuleList FindLanguageModules(const std::string& programFolder) {
  LanguageModuleList list;
  const std::string folder = platform::JoinPath(programFolder, "Languages");
  for (const platform::DirectoryEntry& file : platform::FindFiles(folder, "*.lng")) {
    if (file.name.size() <= 3 || file.name.starts_with("~~~")) continue;
    const std::string path = platform::JoinPath(folder, file.name);
    const std::optional<ResourceModule> module = ResourceModule::Load(path);
    if (!module) {
      list.loadFailed = true;
      // The first unreadable module ends the scan: later files are not listed even if readable,
      // but entries found before it are kept.
      break;
    }
    std::string name = module->String(1000);
    // A nameless module is dropped before push_back, so it takes no position and the next listed
    // module gets the index it would have had.
    if (!name.empty()) list.entries.push_back({std::move(name), path});
  }
  return list;
}

}  // namespace quillet::ui
