/*
 * Parses the server's plain-text replies. An error reply is "Error" followed by a digit. A list
 * reply is a version line, an entry count, five lines per entry (name, size, version, folder,
 * extra), then the reboot and restart lines. LineReader splits the body on '\n' and trims trailing
 * blanks. Each entry passes through EntryRelativeFolder, which refuses ".." parts and file names
 * containing separators.
 */
#include "desktop/update/update_list.h"

#include "common/text.h"
#include "desktop/net/header_list.h"

namespace quillet {
namespace {

// Hands out the reply's lines one by one, each without its trailing blanks and line end.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  // A last line without '\n' is still returned, while a body ending in '\n' yields no extra empty
  // line. "a \r\n" gives "a"; leading blanks are kept.
  bool Next(std::string* line) {
    if (pos_ >= text_.size()) return false;
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view l = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    const size_t last = l.find_last_not_of(" \t\r\n");
    l = last == std::string_view::npos ? std::string_view() : l.substr(0, last + 1);
    line->assign(l);
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

bool ParseDecimal(std::string_view text, uint64_t* value) {
  if (text.empty()) return false;
  uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Rejects overflow before it happens: v*10+digit fits only while v ≤ (UINT64_MAX−digit)/10, so
    // "18446744073709551616" fails.
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *value = v;
  return true;
}

// The view has length 3 so that the NUL is among the refused characters; a plain C-string literal
// would drop it.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace

int ErrorReplyCode(std::string_view body) {
  // "error3xyz" gives 3, "Error8" gives 0, and exactly "Error1" gives 1.
  if (body.size() < 6 || !EqualsIgnoreCase(body.substr(0, 5), "Error")) return 0;
  return body[5] >= '1' && body[5] <= '7' ? body[5] - '0' : 0;
}

std::string ErrorReplyText(int code) {
  switch (code) {
    case 1: return "There are no new updates";
    case 4: return "List of files not found";
    case 5: return "File not found for that imageFile specified";
    case 6: return "Unexpected Error Occurred";
    case 7: return "Database not available";
    default: return "The update server reported Error" + std::to_string(code);
  }
}

// Both separators split the folder, and empty and "." parts are skipped, so "a//./b\" becomes
// "a/b". The `<=` handles the part after the last separator.
bool EntryRelativeFolder(const UpdateEntry& entry, std::string* folder) {
  if (!IsPlainName(entry.fileName)) return false;
  std::string out;
  size_t pos = 0;
  const std::string_view text = entry.folder;
  while (pos <= text.size()) {
    size_t end = text.find_first_of("/\\", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (!IsPlainName(part)) return false;
    if (!out.empty()) out += '/';
    out += part;
  }
  *folder = std::move(out);
  return true;
}

bool ParseUpdateList(std::string_view body, UpdateList* list, std::string* error) {
  *list = UpdateList();
  LineReader reader(body);
  std::string line;
  uint64_t count = 0;
  if (!reader.Next(&list->availableVersion) || !reader.Next(&line) || !ParseDecimal(line, &count)) {
    *error = kParsingError;
    return false;
  }
  // Every entry needs five lines of the reply, so the count cannot honestly exceed this.
  if (count > body.size() / 5) {
    *error = kParsingError;
    return false;
  }
  for (uint64_t i = 0; i < count; ++i) {
    UpdateEntry entry;
    std::string size;
    if (!reader.Next(&entry.fileName) || !reader.Next(&size) || !reader.Next(&entry.version) ||
        !reader.Next(&entry.folder) || !reader.Next(&entry.extra)) {
      *error = kParsingError;
      return false;
    }
    // A size that is not a number becomes 0 instead of an error; the installer then sizes progress
    // by the download's announced total.
    if (!ParseDecimal(size, &entry.size)) entry.size = 0;
    std::string folder;
    if (!EntryRelativeFolder(entry, &folder)) {
      *error = kUnsafeEntryError;
      return false;
    }
    list->entries.push_back(std::move(entry));
  }
  std::string reboot, restart;
  if (!reader.Next(&reboot) || !reader.Next(&restart)) {
    *error = kParsingError;
    return false;
  }
  // Only "yes", in any letter case, sets a flag.
  list->reboot = EqualsIgnoreCase(reboot, "yes");
  list->restart = EqualsIgnoreCase(restart, "yes");
  return true;
}

}  // namespace quillet
