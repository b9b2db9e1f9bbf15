/*
 * Reads a resource module's text into two id-keyed maps, one of strings and one of bitmap file
 * paths, and answers lookups from them. Load reads the whole file and hands its bytes to Parse
 * together with the module's own folder. Parse walks the text line by line, with Unescape decoding
 * text entries and ParseId checking ids. A later line for an id replaces an earlier one in
 * whichever map it lands in and removes that id from the other map.
 */
#include "desktop/app/resource_module.h"

#include "platform/error.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace quillet {
namespace {

std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[i + 1]) {
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      case '@': out += '@'; break;
      default: out += text[i]; continue;  // not an escape: the backslash stands as written
    }
    ++i;
  }
  return out;
}

bool ParseId(std::string_view digits, uint32_t* id) {
  // At most nine digits, so the value stays below 1,000,000,000 and cannot overflow uint32_t; an
  // empty, signed or spaced id is refused.
  if (digits.empty() || digits.size() > 9) return false;
  uint32_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + uint32_t(c - '0');
  }
  *id = value;
  return true;
}

}  // namespace

std::optional<ResourceModule> ResourceModule::Load(const std::string& path) {
  std::vector<uint8_t> bytes;
  // Only a failed read gives nothing; a file that parses to no entries still loads as an empty
  // module.
  if (platform::ReadWholeFile(path, &bytes) != platform::ERROR_SUCCESS) return std::nullopt;
  return Parse({reinterpret_cast<const char*>(bytes.data()), bytes.size()},
               platform::ParentPath(path));
}

ResourceModule ResourceModule::Parse(std::string_view text, const std::string& folder) {
  ResourceModule module;
  // A UTF-8 byte-order mark before the first line is dropped, so the first id still parses.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    uint32_t id = 0;
    if (tab == std::string_view::npos || !ParseId(line.substr(0, tab), &id)) continue;
    const std::string_view value = line.substr(tab + 1);
    if (!value.empty() && value[0] == '@') {
      const std::string_view file = value.substr(1);
      // Only a file beside the module: a bitmap entry never reaches into other folders.
      if (!file.empty() && file.find('/') == std::string_view::npos && file != "." &&
          file != "..") {
        module.bitmaps_[id] = platform::JoinPath(folder, std::string(file));
        module.strings_.erase(id);
      }
      // A rejected bitmap line is skipped whole, leaving any earlier entry for that id in place.
      continue;
    }
    module.strings_[id] = Unescape(value);
    module.bitmaps_.erase(id);
  }
  return module;
}

std::string ResourceModule::String(uint32_t id) const {
  const auto it = strings_.find(id);
  return it == strings_.end() ? std::string() : it->second;
}

std::string ResourceModule::BitmapPath(uint32_t id) const {
  const auto it = bitmaps_.find(id);
  return it == bitmaps_.end() ? std::string() : it->second;
}

}  // namespace quillet
