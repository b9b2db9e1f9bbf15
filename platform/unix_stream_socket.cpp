/*
 * A second stream-socket wrapper whose Accept, SendAll and ReceiveAll each turn a timeout into one
 * steady-clock deadline for the whole call. Each round polls for readiness until that deadline,
 * then makes one nonblocking call and loops, so partial transfers and interruptions share that
 * budget. Paths must fit sun_path directly. A closed or reset peer becomes ERROR_NO_DATA on send
 * and ERROR_HANDLE_EOF on receive.
 */
#include "platform/unix_stream_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/error.h"

namespace quillet::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Refuses an empty path and one that leaves no byte for the NUL; the whole zeroed struct is later
// passed to bind and connect.
bool MakeAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.data(), path.size());
  return true;
}

// Milliseconds left until `deadline`, for poll.
int Remaining(Clock::time_point deadline) {
  // Clamped to the range 0..INT_MAX: 250.7 ms left gives 250, and at 0 poll returns at once, so a
  // passed deadline yields ERROR_TIMEOUT.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  return left.count() < INT_MAX ? int(left.count()) : INT_MAX;
}

// 0 when the descriptor is ready for `events`, ERROR_TIMEOUT when the deadline passed first.
uint32_t WaitReady(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, Remaining(deadline));
    // Any returned event counts, POLLHUP and POLLERR included, so the call that follows meets the
    // error itself.
    if (n > 0) return ERROR_SUCCESS;
    if (n == 0) return ERROR_TIMEOUT;
    if (errno != EINTR) return LastError();
  }
}

}  // namespace

UnixStreamSocket::~UnixStreamSocket() { Close(); }

UnixStreamSocket::UnixStreamSocket(UnixStreamSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

UnixStreamSocket& UnixStreamSocket::operator=(UnixStreamSocket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// Always leaves fd_ at -1, so closing twice is harmless.
void UnixStreamSocket::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Closes any socket it holds, then unlinks any file at the path without checking for a live
// listener; the backlog is 16.
uint32_t UnixStreamSocket::Listen(const std::string& path, uint32_t mode) {
  Close();
  sockaddr_un address;
  if (!MakeAddress(path, &address)) return ERROR_FILENAME_EXCED_RANGE;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return LastError();
  ::unlink(path.c_str());
  // Nobody can connect before listen(), so setting the mode after bind leaves no gap.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(path.c_str(), mode_t(mode)) != 0 || ::listen(fd, 16) != 0) {
    const uint32_t error = LastError(path);
    ::close(fd);
    return error;
  }
  fd_ = fd;
  return ERROR_SUCCESS;
}

uint32_t UnixStreamSocket::Accept(uint32_t timeoutMs, UnixStreamSocket* connection) const {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  // A timeout of 0 allows a single poll that returns at once.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (uint32_t error = WaitReady(fd_, POLLIN, deadline)) return error;
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      *connection = UnixStreamSocket();
      // Assigning the empty object just before this line closes any socket the output held.
      connection->fd_ = fd;
      return ERROR_SUCCESS;
    }
    // A client that gave up between poll and accept is no reason to fail the listener.
    if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) return LastError();
  }
}

uint32_t UnixStreamSocket::Connect(const std::string& path) {
  Close();
  sockaddr_un address;
  if (!MakeAddress(path, &address)) return ERROR_FILENAME_EXCED_RANGE;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return LastError();
  int result;
  while ((result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address)) !=
             0 &&
         errno == EINTR) {
  }
  if (result != 0) {
    const int err = errno;
    ::close(fd);
    return err == ECONNREFUSED ? ERROR_FILE_NOT_FOUND : Win32FromErrno(err, path);
  }
  fd_ = fd;
  return ERROR_SUCCESS;
}

uint32_t UnixStreamSocket::SendAll(std::span<const uint8_t> data, uint32_t timeoutMs) const {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t done = 0;
  while (done < data.size()) {
    if (uint32_t error = WaitReady(fd_, POLLOUT, deadline)) return error;
    const ssize_t n =
        ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      // EAGAIN after a ready poll simply polls again within the same deadline.
      if (errno == EINTR || errno == EAGAIN) continue;
      // EPIPE and ECONNRESET mean the peer is gone.
      return errno == EPIPE || errno == ECONNRESET ? ERROR_NO_DATA : LastError();
    }
    done += size_t(n);
  }
  return ERROR_SUCCESS;
}

uint32_t UnixStreamSocket::ReceiveAll(std::span<uint8_t> data, uint32_t timeoutMs) const {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t done = 0;
  while (done < data.size()) {
    if (uint32_t error = WaitReady(fd_, POLLIN, deadline)) return error;
    const ssize_t n = ::recv(fd_, data.data() + done, data.size() - done, MSG_DONTWAIT);
    // Unlike UnixSocket::ReceiveAll, a close partway through also gives ERROR_HANDLE_EOF, so some
    // bytes received cannot be told apart from none.
    if (n == 0) return ERROR_HANDLE_EOF;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return errno == ECONNRESET ? ERROR_HANDLE_EOF : LastError();
    }
    done += size_t(n);
  }
  return ERROR_SUCCESS;
}

}  // namespace quillet::platform
