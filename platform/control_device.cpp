#include "platform/control_device.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/byte_order.h"
#include "common/driver_protocol.h"
#include "platform/error.h"
#include "platform/paths.h"

namespace quillet::platform {
namespace {

bool SendAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

bool ReceiveAll(int fd, uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

class Connection {
 public:
  ~Connection() {
    if (fd_ >= 0) ::close(fd_);
  }
  uint32_t Open(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return ERROR_FILENAME_EXCED_RANGE;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return LastError();
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      // A socket file nobody listens on is a driver that is not there, as a missing one is.
      return errno == ECONNREFUSED ? ERROR_FILE_NOT_FOUND : LastError(path);
    }
    return ERROR_SUCCESS;
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace

uint32_t Win32FromNtStatus(uint32_t status) {
  switch (status) {
    case 0x00000000: return ERROR_SUCCESS;
    case 0xC000000D: return ERROR_INVALID_PARAMETER;
    case 0xC0000022: return ERROR_ACCESS_DENIED;
    case 0xC0000033: return ERROR_INVALID_NAME;
    case 0xC0000039: return ERROR_BAD_PATHNAME;
    case 0xC000007F: return ERROR_DISK_FULL;
    case 0xC000009A: return ERROR_NO_SYSTEM_RESOURCES;
    case 0xC00000E5: return ERROR_INTERNAL_ERROR;
    case 0xC0000185: return ERROR_IO_DEVICE;
    default:
      return status;  // the custom 0xE00000xx range, and anything unknown, arrive unchanged
  }
}

uint32_t DeviceControl(uint32_t code, std::span<const uint8_t> input, std::span<uint8_t> output,
                       uint32_t* bytesReturned) {
  *bytesReturned = 0;
  Connection connection;
  if (const uint32_t error = connection.Open(MachinePath(kControlDevicePath)); error != 0) return error;
  uint8_t head[12];
  StoreLe32(head, code);
  StoreLe32(head + 4, uint32_t(input.size()));
  StoreLe32(head + 8, uint32_t(output.size()));
  if (!SendAll(connection.fd(), head, sizeof head) ||
      !SendAll(connection.fd(), input.data(), input.size())) {
    return ERROR_IO_DEVICE;
  }
  uint8_t answer[8];
  if (!ReceiveAll(connection.fd(), answer, sizeof answer)) return ERROR_IO_DEVICE;
  const uint32_t status = LoadLe32(answer);
  const uint32_t length = LoadLe32(answer + 4);
  if (length > output.size()) return ERROR_IO_DEVICE;  // the driver broke the protocol
  if (!ReceiveAll(connection.fd(), output.data(), length)) return ERROR_IO_DEVICE;
  *bytesReturned = length;
  return Win32FromNtStatus(status);
}

}  // namespace quillet::platform
