// The desktop's trash, as the freedesktop.org trash layout keeps it: a file deleted with undo
// allowed goes to the trash folder of the volume it lives on, beside an info file that lets the
// desktop's file manager show where it came from and put it back.
//
// Which trash: the home trash ($XDG_DATA_HOME/Trash) for files on the same file system as
// $XDG_DATA_HOME; otherwise, on the file's own file system (mount point $topdir),
// $topdir/.Trash/$uid when $topdir/.Trash is a sticky folder and not a link, else
// $topdir/.Trash-$uid, made on first use with mode 0700. Each holds files/ (the deleted items
// under unique names) and info/<name>.trashinfo:
//
//   [Trash Info]
//   Path=<percent-encoded path: absolute in the home trash, relative to $topdir elsewhere>
//   DeletionDate=<local time, YYYY-MM-DDThh:mm:ss>
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillet::platform {

struct TrashFolder {
  std::string path;    // the folder holding files/ and info/
  std::string topdir;  // the mount point of the volume; empty for the home trash
};

// The trash folder that `path` would go to, made when missing. A Win32 error code; a trash
// folder that is a link, or is not the caller's, is refused with ERROR_ACCESS_DENIED.
uint32_t FindTrashFolder(const std::string& path, TrashFolder* trash);

// Moves `path` (a file, a link or a whole folder; never followed if a link) into the trash of its
// volume. The info file is created exclusively first, under a name no other item holds, and
// removed again if the move fails. `trashedName` receives the name under files/.
uint32_t MoveToTrash(const std::string& path, std::string* trashedName = nullptr,
                     TrashFolder* usedTrash = nullptr);

// The Path= value's encoding: every byte but unreserved URL characters and '/' as %XX.
std::string EncodeTrashPath(std::string_view path);

namespace detail {
// renameat2 with RENAME_NOREPLACE, looking first where the file system lacks the flag. 0 or -1
// with errno (EEXIST when the target name is taken).
int RenameNoReplaceAt(int fromFolder, const char* fromName, int toFolder, const char* toName);
}  // namespace detail

}  // namespace quillet::platform
