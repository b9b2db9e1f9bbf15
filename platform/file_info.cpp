/*
 * Fills FileInfo from stat, or from lstat when links are not followed. Types other than file,
 * folder and link stay Other, and size is kept only for regular files. Attributes come from the
 * mode bits and the name.
 */
#include "platform/file_info.h"

#include <sys/stat.h>

#include "platform/error.h"

namespace quillet::platform {

uint32_t QueryFileInfo(const std::string& path, bool followLinks, FileInfo* info) {
  struct stat st {};
  const int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return LastError(path);
  *info = {};
  if (S_ISREG(st.st_mode)) info->kind = FileKind::File;
  else if (S_ISDIR(st.st_mode)) info->kind = FileKind::Directory;
  else if (S_ISLNK(st.st_mode)) info->kind = FileKind::SymbolicLink;
  info->size = S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
  info->modifiedUnixSeconds = st.st_mtime;
  info->unixMode = uint32_t(st.st_mode);
  info->attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if ((st.st_mode & S_IWUSR) == 0) info->attributes |= FILE_ATTRIBUTE_READONLY;
  const size_t slash = path.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // Only the last component is checked, so "a/.b" is hidden. A path ending in '/' has an empty
  // name and is not hidden.
  if (nameStart < path.size() && path[nameStart] == '.') info->attributes |= FILE_ATTRIBUTE_HIDDEN;
  return ERROR_SUCCESS;
}

}  // namespace quillet::platform
