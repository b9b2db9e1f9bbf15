// Feeds arbitrary text to the reader of language and branding modules, which are files anyone
// who can write the program folder's Languages/ supplies. A bitmap entry must stay a file beside
// the module, an id is a string or a bitmap but not both, and every text the reader gives must be
// writable as an entry that reads back as the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/app/resource_module.h"

namespace {

constexpr char kFolder[] = "/opt/quillet/Languages";

std::string Escape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '@': out += i == 0 ? "\\@" : "@"; break;
      default: out += text[i];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const quillet::ResourceModule module = quillet::ResourceModule::Parse(text, kFolder);
  for (const auto& [id, value] : module.strings()) {
    if (!module.BitmapPath(id).empty()) __builtin_trap();
    const std::string line = std::to_string(id) + "\t" + Escape(value) + "\n";
    if (quillet::ResourceModule::Parse(line, kFolder).String(id) != value) __builtin_trap();
  }
  // Ids past the strings: the bitmaps (a reader knows no list of them, so probe the ids named).
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    uint32_t id = 0;
    size_t digits = 0;
    while (digits < line.size() && digits < 9 && line[digits] >= '0' && line[digits] <= '9') {
      id = id * 10 + uint32_t(line[digits++] - '0');
    }
    if (digits == 0) continue;
    const std::string path = module.BitmapPath(id);
    if (path.empty()) continue;
    const std::string prefix = std::string(kFolder) + "/";
    const std::string name = path.substr(prefix.size());
    if (path.compare(0, prefix.size(), prefix) != 0 || name.empty() || name == "." ||
        name == ".." || name.find('/') != std::string::npos || module.strings().count(id) != 0) {
      __builtin_trap();
    }
  }
  return 0;
}
