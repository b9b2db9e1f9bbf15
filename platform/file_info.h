// What the file system tells about one path: its kind, size, modification time, and the file
// attributes Windows would show for it (archives store those).
#pragma once

#include <cstdint>
#include <string>

namespace quillet::platform {

inline constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x02;
inline constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;

enum class FileKind { File, Directory, SymbolicLink, Other };

struct FileInfo {
  FileKind kind = FileKind::Other;
  uint64_t size = 0;
  int64_t modifiedUnixSeconds = 0;
  // Directory for folders, archive for everything else; read-only when the owner may not write;
  // hidden for dot names, as a Linux file manager hides them.
  uint32_t attributes = 0;
  uint32_t unixMode = 0;  // st_mode: file type and permission bits
};

// Win32 error code. With `followLinks` a symbolic link reports what it points to; without, it
// reports FileKind::SymbolicLink.
uint32_t QueryFileInfo(const std::string& path, bool followLinks, FileInfo* info);

}  // namespace quillet::platform
