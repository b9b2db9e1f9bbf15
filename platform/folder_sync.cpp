/*
 * Helpers for durability and ownership. SyncFolder opens the folder, or the current folder for an
 * empty name, fsyncs it and closes the descriptor either way. CopyOwnerAndMode copies one path's
 * owner, group and permission bits onto another.
 */
#include "platform/folder_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/error.h"

namespace quillet::platform {

uint32_t SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastError(folder);
  const uint32_t error = ::fsync(fd) == 0 ? ERROR_SUCCESS : LastError(folder);
  ::close(fd);
  return error;
}

uint32_t CopyOwnerAndMode(const std::string& from, const std::string& to) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return LastError(from);
  uint32_t error = ERROR_SUCCESS;
  if (::chown(to.c_str(), st.st_uid, st.st_gid) != 0) error = LastError(to);
  // chmod still runs after a refused chown, so the mode is copied even without the right to change
  // the owner; when both fail, chown's error is returned.
  if (::chmod(to.c_str(), st.st_mode & 07777) != 0 && error == ERROR_SUCCESS) error = LastError(to);
  return error;
}

}  // namespace quillet::platform
