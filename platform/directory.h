// Directory enumeration in one order on every machine: "." and "..", then the entries in
// case-insensitive name order, as NTFS returns them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::platform {

struct DirectoryEntry {
  std::string name;
  bool isDirectory = false;
  uint64_t size = 0;
  int64_t modifiedUnixSeconds = 0;
};

// Win32 error code; ERROR_PATH_NOT_FOUND for a missing folder.
uint32_t ListDirectory(const std::string& folder, std::vector<DirectoryEntry>* entries);

// Entries of `folder` whose names match a wildcard pattern ('*' and '?', case-insensitive, as
// FindFirstFile takes them), in enumeration order. Empty when the folder is missing.
std::vector<DirectoryEntry> FindFiles(const std::string& folder, std::string_view pattern);

bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace quillet::platform
