// The program's texts by numeric id: the active language module's, or the program's own English
// string table when no module could be loaded.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/app/resource_module.h"

namespace quillet {

// The program's own string table: every id the program loads, with its English text.
const std::map<uint32_t, std::string_view>& EnglishStrings();
// Empty text for an id the table does not hold.
std::string EnglishString(uint32_t id);

class LanguageStrings {
 public:
  // English only: as when the language module did not load.
  LanguageStrings() = default;
  explicit LanguageStrings(std::optional<ResourceModule> module) : module_(std::move(module)) {}
  // The module at `path` (SettingsStore::LanguagePath), or English when it cannot be read.
  static LanguageStrings Load(const std::string& path);

  bool moduleLoaded() const { return module_.has_value(); }

  // The string as the resource loader finds it: from the module when one is loaded, otherwise
  // from the English table; empty text when there is none. Dialogs translate their controls by
  // id with this, so a control whose id has no string keeps its own text.
  std::string Find(uint32_t id) const;
  // A message's text: Find, and the English text where the module lacks the id, so that an
  // incomplete translation never shows an empty message.
  std::string Text(uint32_t id) const;

 private:
  std::optional<ResourceModule> module_;
};

// Message-box captions: the product title, " - " and one of strings 2200 to 2203.
struct Captions {
  std::string question;
  std::string error;
  std::string information;
  std::string warning;
};
Captions BuildCaptions(const std::string& productTitle, const LanguageStrings& strings);

// The caption of the messages shown before the captions exist.
inline constexpr const char* kEarlyErrorCaption = "Error";

}  // namespace quillet
