/*
 * Fills a sockaddr_un for a socket path. A path too long for sun_path is reached through its
 * parent folder, opened with O_PATH, as /proc/self/fd/N/name. That descriptor stays open until the
 * next Set or the destruction of the address.
 */
#include "platform/unix_address.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "platform/error.h"
#include "platform/paths.h"

namespace quillet::platform {

UnixAddress::~UnixAddress() {
  if (folderFd_ >= 0) ::close(folderFd_);
}

uint32_t UnixAddress::Set(const std::string& path) {
  if (folderFd_ >= 0) {
    ::close(folderFd_);
    folderFd_ = -1;
  }
  std::string name = path;
  // The >= keeps one byte free for the terminating NUL.
  if (name.size() >= sizeof address_.sun_path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ERROR_FILENAME_EXCED_RANGE;
    folderFd_ = ::open(ParentPath(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0) return LastError(path);
    name = "/proc/self/fd/" + std::to_string(folderFd_) + path.substr(slash);
    if (name.size() >= sizeof address_.sun_path) return ERROR_FILENAME_EXCED_RANGE;
  }
  address_ = {};
  address_.sun_family = AF_UNIX;
  std::memcpy(address_.sun_path, name.data(), name.size());
  // The length counts that NUL.
  length_ = socklen_t(offsetof(sockaddr_un, sun_path) + name.size() + 1);
  return ERROR_SUCCESS;
}

}  // namespace quillet::platform
