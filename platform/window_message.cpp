/*
 * Carries window messages as fixed 16-byte Unix datagrams: a sender encodes one and fires it at
 * the path named by the handle, and the window's endpoint binds that path and decodes each
 * datagram it reads. The owner-checked post vets the socket file's type and uid with lstat, then
 * hands off to the plain post. PrepareWindowEndpoints gives the shared folder its 1777 mode; Open
 * only creates the folder when missing.
 */
#include "platform/window_message.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/byte_order.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/unix_address.h"

namespace quillet::platform {

std::string WindowEndpointPath(uint32_t handle) {
  char name[16];
  // Handle 0x1a2b becomes "00001a2b"; eight digits and the terminator always fit in the 16 bytes.
  std::snprintf(name, sizeof name, "%08x", handle);
  return MachinePath(std::string("run/hwnd/") + name);
}

bool PostWindowMessage(uint32_t handle, const WindowMessage& message, uint32_t owner) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link at the path fails S_ISSOCK even if it points
  // to a socket of the owner.
  if (handle == 0 || ::lstat(WindowEndpointPath(handle).c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) ||
      st.st_uid != owner) {
    return false;
  }
  return PostWindowMessage(handle, message);
}

uint32_t PrepareWindowEndpoints() {
  // Handle 0 serves here only to name the folder every endpoint lives in.
  const std::string folder = ParentPath(WindowEndpointPath(0));
  if (const uint32_t error = CreateDirectories(folder)) return error;
  // chmod sets the mode outright, whatever mode the folder was made with or already had.
  return ::chmod(folder.c_str(), 01777) == 0 ? ERROR_SUCCESS : LastError(folder);
}

bool PostWindowMessage(uint32_t handle, const WindowMessage& message) {
  if (handle == 0) return false;
  UnixAddress address;
  if (address.Set(WindowEndpointPath(handle)) != ERROR_SUCCESS) return false;
  // Each post uses a fresh unbound socket and closes it, so nothing is kept between calls.
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  uint8_t bytes[kWindowMessageSize];
  StoreLe32(bytes, message.message);
  StoreLe32(bytes + 4, message.wParam);
  StoreLe64(bytes + 8, message.lParam);
  // MSG_DONTWAIT turns a full receive queue into an immediate failure instead of a wait; a
  // datagram is sent whole or not at all.
  const ssize_t n = ::sendto(fd, bytes, sizeof bytes, MSG_DONTWAIT | MSG_NOSIGNAL, address.address(),
                             address.length());
  ::close(fd);
  return n == ssize_t(sizeof bytes);
}

WindowMessageEndpoint::~WindowMessageEndpoint() { Close(); }

uint32_t WindowMessageEndpoint::Open(uint32_t handle) {
  Close();
  const std::string path = WindowEndpointPath(handle);
  if (const uint32_t error = CreateDirectories(ParentPath(path))) return error;
  UnixAddress address;
  if (const uint32_t error = address.Set(path)) return error;
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return LastError();
  ::unlink(path.c_str());
  if (::bind(fd, address.address(), address.length()) != 0) {
    const uint32_t error = LastError(path);
    ::close(fd);
    return error;
  }
  fd_ = fd;
  path_ = path;
  return ERROR_SUCCESS;
}

// Unlinking the path makes later posts fail at once rather than queue to a name no one reads.
void WindowMessageEndpoint::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(path_.c_str());
  fd_ = -1;
  path_.clear();
}

bool WindowMessageEndpoint::Receive(WindowMessage* message, int timeoutMs) {
  if (fd_ < 0) return false;
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeoutMs);
    // A signal ends poll early; the wait restarts with the full timeout.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // One byte more than a message, so an oversized datagram reads as 17 bytes and is told apart
    // from a 16-byte one.
    uint8_t bytes[kWindowMessageSize + 1];
    const ssize_t n = ::recv(fd_, bytes, sizeof bytes, 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    // A datagram of the wrong size is dropped and the loop waits again, again with the full
    // timeout.
    if (n != ssize_t(kWindowMessageSize)) continue;
    message->message = LoadLe32(bytes);
    message->wParam = LoadLe32(bytes + 4);
    message->lParam = LoadLe64(bytes + 8);
    return true;
  }
}

}  // namespace quillet::platform
