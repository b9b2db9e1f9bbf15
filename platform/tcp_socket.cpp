/*
 * Wraps a client TCP descriptor that is opened non-blocking. Connect resolves the host and tries
 * each address in turn through ConnectOne, which waits for completion with WaitFor; the socket
 * keeps the first descriptor that connects. Send and Receive never block, so callers pair them
 * with WaitWritable and WaitReadable, which use the same poll loop. The object owns its descriptor
 * alone, and a move hands it over and leaves the source at -1.
 */
#include "platform/tcp_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace quillet::platform {
namespace {

std::string ErrnoText(int err) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not live in `buffer`.
  return ::strerror_r(err, buffer, sizeof buffer);
}

// Fits the wait into poll's int range: a negative remainder (deadline already passed) becomes 0,
// an immediate check, and anything above INT_MAX is capped.
int PollTimeout(std::chrono::milliseconds timeout) {
  if (timeout.count() < 0) return 0;
  if (timeout.count() > 0x7FFFFFFF) return 0x7FFFFFFF;
  return static_cast<int>(timeout.count());
}

// Waits for `events` on one descriptor, retrying after signals within the same overall time.
SocketResult WaitFor(int fd, short events, std::chrono::milliseconds timeout, std::string* error) {
  if (fd < 0) {
    *error = ErrnoText(EBADF);
    return SocketResult::Failed;
  }
  // The deadline is fixed once, so retries after EINTR wait only for what is left. With 500 ms and
  // a signal at 200 ms, poll runs again with about 300 ms.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pollfd p{fd, events, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const int n = ::poll(&p, 1, PollTimeout(left));
    if (n > 0) return SocketResult::Ok;  // errors and hang-ups show in the following call
    if (n == 0) return SocketResult::TimedOut;
    if (errno != EINTR) {
      *error = ErrnoText(errno);
      return SocketResult::Failed;
    }
  }
}

// A non-blocking connect to one address, finished within the time-out.
SocketResult ConnectOne(const addrinfo& address, std::chrono::milliseconds timeout, int* fdOut,
                        std::string* error) {
  const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                          address.ai_protocol);
  if (fd < 0) {
    *error = ErrnoText(errno);
    return SocketResult::Failed;
  }
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    // EINTR is handled like EINPROGRESS because the connect goes on in the background. Writability
    // alone does not mean success; SO_ERROR then holds the outcome, such as a refused connection.
    if (errno != EINPROGRESS && errno != EINTR) {
      *error = ErrnoText(errno);
      ::close(fd);
      return SocketResult::Failed;
    }
    const SocketResult waited = WaitFor(fd, POLLOUT, timeout, error);
    if (waited != SocketResult::Ok) {
      ::close(fd);
      return waited;
    }
    int err = 0;
    socklen_t length = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0) err = errno;
    if (err != 0) {
      *error = ErrnoText(err);
      ::close(fd);
      return SocketResult::Failed;
    }
  }
  *fdOut = fd;
  return SocketResult::Ok;
}

}  // namespace

TcpSocket::~TcpSocket() { Close(); }

TcpSocket::TcpSocket(TcpSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void TcpSocket::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

SocketResult TcpSocket::Connect(const std::string& host, uint16_t port,
                                std::chrono::milliseconds timeout, std::string* error) {
  Close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    *error = rc == EAI_SYSTEM ? ErrnoText(errno) : ::gai_strerror(rc);
    return SocketResult::Failed;
  }
  SocketResult result = SocketResult::Failed;
  *error = "No address found for the server";
  // Each address gets the full time-out. The result is that of the last attempt, so TimedOut is
  // returned only when the final address timed out.
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    result = ConnectOne(*a, timeout, &fd_, error);
    if (result == SocketResult::Ok) break;
  }
  ::freeaddrinfo(found);
  return result;
}

SocketResult TcpSocket::WaitWritable(std::chrono::milliseconds timeout, std::string* error) const {
  return WaitFor(fd_, POLLOUT, timeout, error);
}

SocketResult TcpSocket::WaitReadable(std::chrono::milliseconds timeout, std::string* error) const {
  return WaitFor(fd_, POLLIN, timeout, error);
}

SocketResult TcpSocket::Send(std::span<const uint8_t> data, size_t* sent, std::string* error) const {
  *sent = 0;
  for (;;) {
    const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      *sent = static_cast<size_t>(n);
      return SocketResult::Ok;
    }
    if (errno == EINTR) continue;
    // A full send buffer gives Ok with *sent at 0 rather than an error. MSG_NOSIGNAL turns a
    // vanished peer into EPIPE instead of SIGPIPE.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return SocketResult::Ok;
    *error = ErrnoText(errno);
    return SocketResult::Failed;
  }
}

SocketResult TcpSocket::Receive(std::span<uint8_t> buffer, size_t* received,
                                std::string* error) const {
  *received = 0;
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n > 0) {
      *received = static_cast<size_t>(n);
      return SocketResult::Ok;
    }
    // recv returns 0 both at end of stream and for an empty buffer, so only a non-empty buffer
    // reports Closed.
    if (n == 0) return buffer.empty() ? SocketResult::Ok : SocketResult::Closed;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return SocketResult::Ok;
    *error = ErrnoText(errno);
    return SocketResult::Failed;
  }
}

std::string LocalHostName() {
  char name[1025] = {};
  // One byte is held back and the array is zeroed, so the name stays NUL-terminated even if
  // gethostname truncates it.
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

}  // namespace quillet::platform
