#include "platform/comm_device.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "common/byte_order.h"
#include "common/driver_protocol.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/unix_address.h"

namespace quillet::platform {
namespace {

// A driver that hangs up on a second service does so as soon as it accepts; give it this long
// to show it before the device counts as open.
constexpr int kRefusalGraceMs = 100;

bool PeerHungUp(int fd, int timeoutMs) {
  pollfd p{fd, POLLRDHUP, 0};
  const int n = ::poll(&p, 1, timeoutMs);
  return n > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

}  // namespace

std::string CommDevicePath() { return MachinePath(kCommunicationDevicePath); }

CommDeviceClient::~CommDeviceClient() { Close(); }

uint32_t CommDeviceClient::Open(const std::string& path) {
  Close();
  const std::string target = path.empty() ? CommDevicePath() : path;
  UnixAddress address;
  if (const uint32_t error = address.Set(target)) return error;
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return LastError();
  // A read reply is one packet: the default send buffer (about 208 KiB) would hold the driver to
  // small reads. It reads the size back when the service attaches, so set it before connecting.
  // Forcing past the system limit needs privilege; an ordinary user gets what the limit allows.
  const int sendBuffer = 4 << 20;
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &sendBuffer, sizeof sendBuffer) != 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  }
  if (::connect(fd, address.address(), address.length()) != 0) {
    const uint32_t error = errno == ECONNREFUSED ? ERROR_SHARING_VIOLATION : LastError(target);
    ::close(fd);
    return error;
  }
  if (PeerHungUp(fd, kRefusalGraceMs)) {
    ::close(fd);
    return ERROR_SHARING_VIOLATION;
  }
  fd_ = fd;
  return ERROR_SUCCESS;
}

void CommDeviceClient::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

uint32_t CommDeviceClient::Receive(std::span<uint8_t> buffer, size_t* packetSize) const {
  *packetSize = 0;
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  for (;;) {
    // MSG_TRUNC makes recv report the packet's real length even when it did not fit.
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_TRUNC);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    // A sequenced-packet socket reads 0 both for an empty packet and at the end of the stream;
    // only the hang-up tells them apart.
    if (n == 0 && PeerHungUp(fd_, 0)) return ERROR_HANDLE_EOF;
    *packetSize = size_t(n);
    return ERROR_SUCCESS;
  }
}

uint32_t CommDeviceClient::Send(uint32_t kind, std::span<const uint8_t> payload) const {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  uint8_t prefix[4];
  StoreLe32(prefix, kind);
  iovec parts[2] = {{prefix, sizeof prefix},
                    {const_cast<uint8_t*>(payload.data()), payload.size()}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = payload.empty() ? 1 : 2;
  for (;;) {
    const ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
    if (n >= 0) return size_t(n) == sizeof prefix + payload.size() ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
    if (errno != EINTR) return LastError();
  }
}

}  // namespace quillet::platform
