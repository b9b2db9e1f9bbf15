/*
 * Adds or sets permission bits on a path and returns a Win32 code. One function adds each execute
 * bit whose matching read bit is set. The other opens the folder without following a final link,
 * then sets owner and mode through that descriptor.
 */
#include "platform/file_mode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"

namespace quillet::platform {

uint32_t MakeExecutable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return LastError(path);
  // Keeps the permission, setuid, setgid and sticky bits only. For example, 0640 gains user and
  // group execute and becomes 0750.
  mode_t mode = st.st_mode & 07777;
  if (mode & S_IRUSR) mode |= S_IXUSR;
  if (mode & S_IRGRP) mode |= S_IXGRP;
  if (mode & S_IROTH) mode |= S_IXOTH;
  return ::chmod(path.c_str(), mode) == 0 ? ERROR_SUCCESS : LastError(path);
}

uint32_t SetFolderOwner(const std::string& path, uint32_t uid, uint32_t gid, uint32_t mode) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? ERROR_ACCESS_DENIED : LastError(path);
  uint32_t error = ERROR_SUCCESS;
  if (::fchown(fd, uid, gid) != 0 || ::fchmod(fd, mode_t(mode & 07777)) != 0) error = LastError(path);
  ::close(fd);
  return error;
}

}  // namespace quillet::platform
