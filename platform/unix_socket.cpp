/*
 * Wraps Unix-domain sockets as move-only owners of one descriptor. Listen, Connect and Pair create
 * stream or sequenced-packet sockets, and UnixAddress handles long paths. Accept polls the
 * listener together with a StopSignal eventfd, so another thread can end the wait. Stream
 * transfers loop until every byte has moved; packet calls send or take one whole message. The
 * peer's send buffer comes from two netlink socket-diagnostics queries.
 */
#include "platform/unix_socket.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <vector>
#include <cstring>
#include <utility>

#include "platform/error.h"
#include "platform/unix_address.h"
#include "platform/unix_stream_socket.h"

namespace quillet::platform {
namespace {

int SocketType(SocketKind kind) { return kind == SocketKind::Stream ? SOCK_STREAM : SOCK_SEQPACKET; }


// Asks the kernel's socket diagnostics about the Unix socket with the given inode.
bool QueryUnixSocket(uint32_t inode, uint32_t show, uint32_t* peer, uint32_t* sendBuffer) {
  // Sends one SOCK_DIAG_BY_FAMILY request and reads one reply, then walks its attributes; returns
  // true when at least one of the requested values was found.
  const int nl = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (nl < 0) return false;
  struct {
    nlmsghdr header;
    unix_diag_req request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = AF_UNIX;
  // All socket states match, and both cookie words set to ~0u tell the kernel not to check a
  // cookie.
  message.request.udiag_states = ~0u;
  message.request.udiag_ino = inode;
  message.request.udiag_show = show;
  message.request.udiag_cookie[0] = message.request.udiag_cookie[1] = ~0u;
  alignas(nlmsghdr) char answer[8192];
  bool found = false;
  if (::send(nl, &message, sizeof message, 0) == ssize_t(sizeof message)) {
    const ssize_t n = ::recv(nl, answer, sizeof answer, 0);
    auto* h = reinterpret_cast<nlmsghdr*>(answer);
    if (n > 0 && NLMSG_OK(h, size_t(n)) && h->nlmsg_type == SOCK_DIAG_BY_FAMILY) {
      auto* diag = static_cast<unix_diag_msg*>(NLMSG_DATA(h));
      // The bytes left for attributes after the fixed unix_diag_msg; RTA_OK ends the walk when
      // they run out.
      int length = int(h->nlmsg_len - NLMSG_LENGTH(sizeof *diag));
      for (auto* a = reinterpret_cast<rtattr*>(diag + 1); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
        if (a->rta_type == UNIX_DIAG_PEER && peer && RTA_PAYLOAD(a) >= 4) {
          std::memcpy(peer, RTA_DATA(a), 4);
          found = true;
        }
        // The memory info is an array of 32-bit counters indexed by SK_MEMINFO_*, so it must reach
        // the SK_MEMINFO_SNDBUF entry.
        if (a->rta_type == UNIX_DIAG_MEMINFO && sendBuffer &&
            RTA_PAYLOAD(a) >= (SK_MEMINFO_SNDBUF + 1) * 4) {
          std::memcpy(sendBuffer, static_cast<uint8_t*>(RTA_DATA(a)) + SK_MEMINFO_SNDBUF * 4, 4);
          found = true;
        }
      }
    }
  }
  ::close(nl);
  return found;
}

}  // namespace

// Nonblocking, so Raise never blocks; fd_ stays -1 if eventfd fails.
StopSignal::StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
  if (fd_ >= 0) ::close(fd_);
}

void StopSignal::Raise() {
  // Adds one to the counter, which makes the descriptor readable; nothing reads it back, so after
  // one Raise every later Accept ends at once.
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

UnixSocket::~UnixSocket() { Close(); }

UnixSocket::UnixSocket(UnixSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UnixSocket& UnixSocket::operator=(UnixSocket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void UnixSocket::Close() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

uint32_t UnixSocket::Listen(const std::string& path, SocketKind kind, uint32_t mode,
                            UnixSocket* out) {
  UnixAddress address;
  if (const uint32_t error = address.Set(path)) return error;
  UnixSocket probe;
  // A successful probe means a listener is live. Any failure, a refused connection included, lets
  // the file be unlinked and replaced.
  if (Connect(path, kind, &probe) == ERROR_SUCCESS) return ERROR_ALREADY_EXISTS;
  ::unlink(path.c_str());
  UnixSocket s(::socket(AF_UNIX, SocketType(kind) | SOCK_CLOEXEC, 0));
  if (!s.IsOpen()) return LastError();
  // Bind under a restrictive umask so the socket never exists with wider rights than asked.
  const mode_t old = ::umask(0777 & ~mode);
  // The umask set just above applies to the whole process and only clears bits: mode 0660 gives
  // umask 0117, so the socket is created with at most 0660.
  const int bound = ::bind(s.fd_, address.address(), address.length());
  const int bindErr = errno;
  ::umask(old);
  if (bound != 0) return Win32FromErrno(bindErr, path);
  // chmod then sets exactly the requested bits, which umask alone could only have removed.
  if (::chmod(path.c_str(), mode) != 0) return LastError(path);
  if (::listen(s.fd_, 64) != 0) return LastError();
  *out = std::move(s);
  return ERROR_SUCCESS;
}

uint32_t UnixSocket::Connect(const std::string& path, SocketKind kind, UnixSocket* out) {
  UnixAddress address;
  if (const uint32_t error = address.Set(path)) return error;
  UnixSocket s(::socket(AF_UNIX, SocketType(kind) | SOCK_CLOEXEC, 0));
  if (!s.IsOpen()) return LastError();
  if (::connect(s.fd_, address.address(), address.length()) != 0) {
    // Nobody listening at an existing socket file is a device that is not there.
    return errno == ECONNREFUSED ? ERROR_FILE_NOT_FOUND : LastError(path);
  }
  *out = std::move(s);
  return ERROR_SUCCESS;
}

uint32_t UnixSocket::Pair(SocketKind kind, UnixSocket* first, UnixSocket* second) {
  int fds[2];
  if (::socketpair(AF_UNIX, SocketType(kind) | SOCK_CLOEXEC, 0, fds) != 0) return LastError();
  *first = UnixSocket(fds[0]);
  *second = UnixSocket(fds[1]);
  return ERROR_SUCCESS;
}

uint32_t UnixSocket::Accept(UnixSocket* out, const StopSignal& stop) const {
  for (;;) {
    // There is no timeout, so only a connection, a raised stop or an error ends the wait; the stop
    // is checked first and wins over a waiting connection.
    pollfd p[2] = {{fd_, POLLIN, 0}, {stop.fd(), POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    if (p[1].revents != 0) return ERROR_OPERATION_ABORTED;
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      *out = UnixSocket(fd);
      return ERROR_SUCCESS;
    }
    // A client that gave up between poll and accept is not our failure.
    if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) return LastError();
  }
}

uint32_t UnixSocket::PeerCredentials(PeerIdentity* peer) const {
  ucred cred{};
  socklen_t length = sizeof cred;
  if (::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return LastError();
  peer->pid = cred.pid;
  peer->user.uid = cred.uid;
  peer->user.gid = cred.gid;
  peer->user.groups.clear();
  // The groups come in a buffer whose size the kernel tells when it is too small.
  std::vector<gid_t> groups(64);
  for (;;) {
    socklen_t bytes = socklen_t(groups.size() * sizeof(gid_t));
    if (::getsockopt(fd_, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &bytes) == 0) {
      groups.resize(bytes / sizeof(gid_t));
      break;
    }
    // Gives up unless the kernel asked for more room than was offered, so a size that does not
    // grow cannot loop for ever.
    if (errno != ERANGE || bytes <= groups.size() * sizeof(gid_t)) return LastError();
    groups.resize(bytes / sizeof(gid_t));
  }
  peer->user.groups.assign(groups.begin(), groups.end());
  return ERROR_SUCCESS;
}

uint32_t UnixSocket::SetReceiveTimeout(uint32_t milliseconds) const {
  timeval tv{};
  tv.tv_sec = milliseconds / 1000;
  tv.tv_usec = (milliseconds % 1000) * 1000;
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return LastError();
  return ERROR_SUCCESS;
}

uint32_t UnixSocket::SetSendBufferSize(size_t bytes) const {
  // Capped at 0x3FFFFFFF to fit an int. SO_SNDBUFFORCE works only with CAP_NET_ADMIN; otherwise
  // SO_SNDBUF applies, limited by the system maximum.
  const int value = bytes > 0x3FFFFFFF ? 0x3FFFFFFF : int(bytes);
  if (::setsockopt(fd_, SOL_SOCKET, SO_SNDBUFFORCE, &value, sizeof value) == 0) return 0;
  if (::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &value, sizeof value) != 0) return LastError();
  return ERROR_SUCCESS;
}

uint32_t UnixSocket::PeerSendBufferSize(size_t* bytes) const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return LastError();
  uint32_t peer = 0, sendBuffer = 0;
  // First asks this socket's entry for its peer's inode, then asks about that inode for its send
  // buffer.
  if (!QueryUnixSocket(uint32_t(st.st_ino), UDIAG_SHOW_PEER, &peer, nullptr) ||
      !QueryUnixSocket(peer, UDIAG_SHOW_MEMINFO, nullptr, &sendBuffer)) {
    return ERROR_NOT_SUPPORTED;
  }
  *bytes = sendBuffer;
  return ERROR_SUCCESS;
}

void UnixSocket::ShutdownWrite() const { ::shutdown(fd_, SHUT_WR); }

void UnixSocket::ShutdownBoth() const { ::shutdown(fd_, SHUT_RDWR); }

uint32_t UnixSocket::SendAll(std::span<const uint8_t> data) const {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of SIGPIPE; a partial send
    // advances the span and sends again.
    const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    data = data.subspan(size_t(n));
  }
  return ERROR_SUCCESS;
}

uint32_t UnixSocket::ReceiveAll(std::span<uint8_t> data) const {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::recv(fd_, data.data() + done, data.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // EAGAIN here comes from the receive timeout set by SetReceiveTimeout.
      return errno == EAGAIN ? ERROR_TIMEOUT : LastError();
    }
    if (n == 0) return done == 0 ? ERROR_HANDLE_EOF : ERROR_BAD_LENGTH;
    done += size_t(n);
  }
  return ERROR_SUCCESS;
}

uint32_t UnixSocket::SendPacket(std::initializer_list<std::span<const uint8_t>> parts) const {
  iovec iov[8];
  size_t count = 0;
  for (const auto& part : parts) {
    // At most eight parts; a ninth gives ERROR_INVALID_PARAMETER before anything is sent, and the
    // const_cast only suits iovec's type.
    if (count == std::size(iov)) return ERROR_INVALID_PARAMETER;
    iov[count++] = {const_cast<uint8_t*>(part.data()), part.size()};
  }
  msghdr msg{};
  msg.msg_iov = iov;
  msg.msg_iovlen = count;
  for (;;) {
    if (::sendmsg(fd_, &msg, MSG_NOSIGNAL) >= 0) return ERROR_SUCCESS;
    if (errno != EINTR) return LastError();
  }
}

uint32_t UnixSocket::PeekPacketSize(size_t* size) const {
  for (;;) {
    uint8_t byte;
    // With MSG_PEEK, MSG_TRUNC reports the packet's full length while copying one byte and leaving
    // the packet queued.
    const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_TRUNC);
    if (n > 0) {
      *size = size_t(n);
      return ERROR_SUCCESS;
    }
    if (n == 0) return ERROR_HANDLE_EOF;
    if (errno != EINTR) return LastError();
  }
}

uint32_t UnixSocket::ReceivePacket(std::span<uint8_t> buffer, size_t* size) const {
  for (;;) {
    // MSG_TRUNC makes the return the packet's real length; bytes beyond the buffer are discarded.
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_TRUNC);
    if (n > 0) {
      *size = size_t(n);
      return ERROR_SUCCESS;
    }
    if (n == 0) return ERROR_HANDLE_EOF;
    if (errno != EINTR) return LastError();
  }
}

}  // namespace quillet::platform
