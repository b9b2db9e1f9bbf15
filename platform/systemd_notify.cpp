/*
 * Sends one datagram to the Unix socket that NOTIFY_SOCKET names, using a fresh socket for each
 * call and closing it afterwards.
 */
#include "platform/systemd_notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace quillet::platform {

bool NotifySystemd(std::string_view message) {
  const char* target = std::getenv("NOTIFY_SOCKET");
  if (target == nullptr || target[0] == '\0') return false;
  const std::string path(target);
  // '@' names a socket in the abstract namespace; anything else must be an absolute path.
  if (path[0] != '@' && path[0] != '/') return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path is copied without a terminating NUL, and the address length counts exactly its bytes,
  // so a path that fills sun_path still fits. For an abstract name, the '@' is replaced by the
  // leading NUL byte.
  if (path.size() > sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  if (path[0] == '@') address.sun_path[0] = '\0';
  const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size());

  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const ssize_t sent = ::sendto(fd, message.data(), message.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&address), length);
  ::close(fd);
  // A partial send counts as failure.
  return sent == ssize_t(message.size());
}

}  // namespace quillet::platform
