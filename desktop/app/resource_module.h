// Resource modules: the language modules (`Languages/<name>.lng`) and the branding module
// (`ArtPack.res`) in the program folder. A module is UTF-8 text, one entry a line:
// `<id><TAB><text>`, with the escapes \t \n \r \\ (and \@ for a text that starts with '@'); lines
// starting with '#' and lines that are not entries are skipped. `<id><TAB>@<file>.png` is a
// bitmap: a PNG file beside the module.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quillet {

class ResourceModule {
 public:
  // Nothing when the file cannot be read (the module "does not load").
  static std::optional<ResourceModule> Load(const std::string& path);
  // The entries of a module's text; bitmap files are looked for in `folder`.
  static ResourceModule Parse(std::string_view text, const std::string& folder);

  // The string with this id, or empty text when the module has none: an empty entry counts as
  // none, as it does for the resource loader.
  std::string String(uint32_t id) const;
  // The full path of a bitmap entry's file, or empty text.
  std::string BitmapPath(uint32_t id) const;
  const std::map<uint32_t, std::string>& strings() const { return strings_; }

 private:
  std::map<uint32_t, std::string> strings_;
  std::map<uint32_t, std::string> bitmaps_;
};

}  // namespace quillet
