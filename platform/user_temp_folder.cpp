/*
 * Makes or reuses a folder under the temp directory named for the effective uid, and hands back
 * its path only after lstat shows a directory owned by that uid, reset to mode 0700.
 */
#include "platform/user_temp_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"
#include "platform/paths.h"

namespace quillet::platform {

uint32_t UserTempFolder(const std::string& name, std::string* path) {
  const uid_t user = ::geteuid();
  const std::string folder = JoinPath(TempDir(), name + "-" + std::to_string(user));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return LastError(folder);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return LastError(folder);
  if (!S_ISDIR(st.st_mode) || st.st_uid != user) return ERROR_ACCESS_DENIED;
  // The mask 07777 keeps the setuid, setgid and sticky bits, so a folder at 01700 also counts as
  // wrong and is reset to 0700.
  if ((st.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return LastError(folder);
  *path = folder;
  return ERROR_SUCCESS;
}

}  // namespace quillet::platform
