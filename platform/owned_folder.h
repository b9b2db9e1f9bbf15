// A folder of the running user, held open, below which folders and files are created without
// ever leaving it.
//
// The folder itself is made with mkdir, which fails when anything already has its name; what is
// found there instead is taken only when it is a real folder owned by the running user, never a
// symbolic link (a link planted in a shared folder would otherwise turn the writes into another
// user's files). Every step below it is taken relative to the folder opened just before, and no
// symbolic link is followed, so neither hostile names nor links already in the tree can carry a
// write elsewhere.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/file_info.h"

namespace quillet::platform {

// Windows' code for a create that stopped at a symbolic link; what a link in the way of an entry
// below the folder gives.
inline constexpr uint32_t ERROR_STOPPED_ON_SYMLINK = 681;

// Why an existing folder was not taken.
enum class FolderRefusal {
  None,
  SymbolicLink,  // the name is a symbolic link (to a folder or not)
  NotAFolder,    // a file or something else that is not a folder has the name
  OtherOwner,    // a folder, but another user's
};

// Paths below the folder are given as their components. A component that is empty, "." or "..",
// or that holds '/' or a NUL, is refused with ERROR_INVALID_NAME.
class OwnedFolder {
 public:
  OwnedFolder() = default;
  ~OwnedFolder();
  OwnedFolder(const OwnedFolder&) = delete;
  OwnedFolder& operator=(const OwnedFolder&) = delete;

  // Creates `root` (and the folders above it that are missing), or takes the folder already
  // there when it is the running user's own, and holds it open. Win32 error code; a folder that
  // is refused gives ERROR_ACCESS_DENIED (ERROR_ALREADY_EXISTS when it is not a folder) and says
  // why in `refusal`. The folders above `root` are the caller's to name and are taken as they
  // are, links included.
  uint32_t Open(const std::string& root, FolderRefusal* refusal);

  // True when Open made the folder rather than finding it.
  bool created() const { return created_; }

  // Creates the folder and any missing folders above it; an existing folder is fine, a link in
  // its place or on the way is not (ERROR_STOPPED_ON_SYMLINK).
  uint32_t CreateFolder(std::span<const std::string> components);

  // The kind of the entry, links not followed; ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND when
  // it is absent.
  uint32_t Query(std::span<const std::string> components, FileKind* kind) const;

  // Writes a regular file, creating missing folders above it. A new file is created exclusively.
  // An existing entry of that name fails with ERROR_FILE_EXISTS unless `replace` is set and it is
  // a regular file, which is then rewritten. A link in the file's place or on the way to it is
  // never followed (ERROR_STOPPED_ON_SYMLINK).
  uint32_t WriteFile(std::span<const std::string> components, std::span<const uint8_t> data,
                     bool replace);

 private:
  // Opens the folder holding the last component; `create` makes missing folders on the way.
  uint32_t OpenParent(std::span<const std::string> components, bool create, int* fd) const;

  int rootFd_ = -1;
  bool created_ = false;
};

}  // namespace quillet::platform
