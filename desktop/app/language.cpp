/*
 * Resolves texts by id: EnglishString looks up the program's table, Find prefers a loaded module,
 * and Text falls back to English wherever Find gave empty text. BuildCaptions puts the product
 * title before four caption strings.
 */
#include "desktop/app/language.h"

namespace quillet {

std::string EnglishString(uint32_t id) {
  const auto& table = EnglishStrings();
  const auto it = table.find(id);
  // An id missing from the table gives empty text, so Text can still return empty when neither
  // source holds the id.
  return it == table.end() ? std::string() : std::string(it->second);
}

LanguageStrings LanguageStrings::Load(const std::string& path) {
  return LanguageStrings(ResourceModule::Load(path));
}

std::string LanguageStrings::Find(uint32_t id) const {
  return module_ ? module_->String(id) : EnglishString(id);
}

std::string LanguageStrings::Text(uint32_t id) const {
  std::string text = Find(id);
  return text.empty() ? EnglishString(id) : text;
}

Captions BuildCaptions(const std::string& productTitle, const LanguageStrings& strings) {
  const std::string prefix = productTitle + " - ";
  return {prefix + strings.Text(2200), prefix + strings.Text(2201), prefix + strings.Text(2202),
          prefix + strings.Text(2203)};
}

}  // namespace quillet
