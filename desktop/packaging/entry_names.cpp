/*
 * Splits a UTF-16 entry path on '\' and '/' into UTF-8 components, refusing any component that
 * could climb out of or confuse the extraction folder. Also makes a printable copy of the path for
 * messages.
 */
#include "desktop/packaging/entry_names.h"

#include "common/text.h"

namespace quillet {

std::optional<std::vector<std::string>> ConfinedEntryPath(std::u16string_view path) {
  std::vector<std::string> components;
  size_t start = 0;
  for (;;) {
    const size_t end = path.find_first_of(u"\\/", start);
    const std::u16string_view part =
        path.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
    // An empty part catches a leading, doubled or trailing separator, and also an empty path.
    // "a\..\b" is refused at "..".
    if (part.empty() || part == u"." || part == u"..") return std::nullopt;
    if (part.find(u'\0') != std::u16string_view::npos) return std::nullopt;
    components.push_back(Utf16ToUtf8(part));
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }
  return components;
}

std::string DisplayEntryPath(std::u16string_view path) {
  std::string text = Utf16ToUtf8(path);
  for (char& c : text) {
    if (c == '\\') c = '/';
    // Control characters could steer the terminal the message is shown on.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text;
}

}  // namespace quillet
