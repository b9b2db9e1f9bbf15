// The language menu's entries: the language modules in the program folder's Languages folder.
#pragma once

#include <string>
#include <vector>

namespace quillet::ui {

struct LanguageModuleEntry {
  std::string name;  // string 1000 of the module, its display name
  std::string path;  // the module's full path
};

struct LanguageModuleList {
  // In enumeration order; entry i is the language command 21000 + i.
  std::vector<LanguageModuleEntry> entries;
  // A module could not be read: the enumeration stopped there ("Failed to load DLL").
  bool loadFailed = false;
};

// `Languages/*.lng` below `programFolder`, in name order (the order the folder is enumerated in on
// every machine). A file name of three characters or fewer, or starting with "~~~", is skipped; a
// module with an empty string 1000 is not listed and uses no index.
LanguageModuleList FindLanguageModules(const std::string& programFolder);

// Shown when a module of the folder cannot be read.
inline constexpr const char* kLanguageLoadFailed = "Failed to load DLL";

}  // namespace quillet::ui
