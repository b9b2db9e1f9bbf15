/*
 * Lists a folder in a fixed order, with "." and ".." first and then the entries sorted by
 * case-insensitive name, and filters listings with wildcard patterns matched case-insensitively,
 * with backtracking over '*'.
 */
#include "platform/directory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "common/text.h"
#include "platform/error.h"

namespace quillet::platform {
namespace {

bool LessIgnoringCase(const DirectoryEntry& a, const DirectoryEntry& b) {
  const bool less = std::lexicographical_compare(
      a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
      [](char x, char y) { return AsciiLower(x) < AsciiLower(y); });
  if (less) return true;
  const bool greater = std::lexicographical_compare(
      b.name.begin(), b.name.end(), a.name.begin(), a.name.end(),
      [](char x, char y) { return AsciiLower(x) < AsciiLower(y); });
  // Breaks ties bytewise so the order is strict: "Apple" and "apple" compare equal ignoring case,
  // then 'A' (65) < 'a' (97) puts "Apple" first.
  return !greater && a.name < b.name;  // names equal but for case keep a fixed order
}

}  // namespace

uint32_t ListDirectory(const std::string& folder, std::vector<DirectoryEntry>* entries) {
  entries->clear();
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    const uint32_t error = LastError(folder);
    return error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error;
  }
  std::vector<DirectoryEntry> found;
  while (const dirent* d = ::readdir(dir)) {
    const std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    DirectoryEntry entry;
    entry.name = name;
    struct stat st {};
    // Flags 0 follow links, so a link to a folder lists as a folder; if stat fails the entry keeps
    // its defaults (not a folder, size 0, time 0).
    if (::fstatat(::dirfd(dir), d->d_name, &st, 0) == 0) {
      entry.isDirectory = S_ISDIR(st.st_mode);
      entry.size = uint64_t(st.st_size);
      entry.modifiedUnixSeconds = st.st_mtime;
    }
    found.push_back(std::move(entry));
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end(), LessIgnoringCase);
  // The real "." and ".." were skipped above and are put back here, so sorting never moves them.
  entries->push_back({".", true});
  entries->push_back({"..", true});
  entries->insert(entries->end(), found.begin(), found.end());
  return ERROR_SUCCESS;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // starP and starN remember the last '*' and the name position it was tried against; on a
  // mismatch the star absorbs one more character and matching resumes after it.
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || AsciiLower(pattern[p]) == AsciiLower(name[n]))) {
      ++p, ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      // Example "*.txt" against "a.txt": '*' is recorded, 'a' fails against '.', the star takes
      // 'a', then ".txt" matches and the pattern ends with the name.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<DirectoryEntry> FindFiles(const std::string& folder, std::string_view pattern) {
  std::vector<DirectoryEntry> all;
  std::vector<DirectoryEntry> matches;
  if (ListDirectory(folder, &all) != ERROR_SUCCESS) return matches;
  for (auto& entry : all) {
    // "." and ".." are matched like any name, so "*" returns them too.
    if (WildcardMatch(pattern, entry.name)) matches.push_back(std::move(entry));
  }
  return matches;
}

}  // namespace quillet::platform
