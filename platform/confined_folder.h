// Folders and files created below one root folder without ever leaving it. Every step below the
// root is taken relative to the folder opened just before, and no symbolic link is followed, so
// neither hostile names nor links already in the tree can turn a write into one elsewhere.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/file_info.h"

namespace quillet::platform {

// Paths below the root are given as their components. A component that is empty, "." or "..",
// or that holds '/' or a NUL, is refused with ERROR_INVALID_NAME.
class ConfinedFolder {
 public:
  ConfinedFolder() = default;
  ~ConfinedFolder();
  ConfinedFolder(const ConfinedFolder&) = delete;
  ConfinedFolder& operator=(const ConfinedFolder&) = delete;

  // Creates the root and its parents when missing, then holds it open. Win32 error code.
  uint32_t Open(const std::string& root);

  // Creates the folder and any missing folders above it; an existing folder is fine.
  uint32_t CreateFolder(std::span<const std::string> components);

  // The kind of the entry, links not followed; ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND when
  // it is absent.
  uint32_t Query(std::span<const std::string> components, FileKind* kind) const;

  // Writes a regular file, creating missing folders above it. An existing entry of that name
  // fails with ERROR_FILE_EXISTS unless `replace` is set and it is a regular file, which is then
  // rewritten. A link in the file's place or on the way to it is never followed
  // (ERROR_ACCESS_DENIED).
  uint32_t WriteFile(std::span<const std::string> components, std::span<const uint8_t> data,
                     bool replace);

 private:
  // Opens the folder holding the last component; `create` makes missing folders on the way.
  uint32_t OpenParent(std::span<const std::string> components, bool create, int* fd) const;

  int rootFd_ = -1;
};

}  // namespace quillet::platform
