/*
 * Attaches files to loop devices through /dev/loop-control and LOOP_CONFIGURE, caps a device's
 * transfers through sysfs, and finds and detaches devices whose backing file lies under a folder.
 * Attach picks a free device number, opens its node, making it if missing, and configures it in
 * one call with auto-clear, so the kernel detaches the device once its last descriptor or mount is
 * gone. A LoopDevice owns only the descriptor that holds the device; moving it passes that on and
 * leaves the source at -1.
 */
#include "platform/loop_device.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/directory.h"
#include "platform/error.h"
#include "platform/file.h"

namespace quillet::platform {
namespace {

int OpenLoopNode(int number) {
  const std::string path = "/dev/loop" + std::to_string(number);
  // A missing node is made with major 7 and the device number as minor, so loop3 becomes block
  // device 7:3, readable and writable by owner and group.
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  // Without devtmpfs the node of a newly added device may be missing; make it as udev would.
  if (fd < 0 && errno == ENOENT && ::mknod(path.c_str(), S_IFBLK | 0660, makedev(7, number)) == 0) {
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  }
  return fd;
}

// The added slash keeps a folder /srv/data from claiming /srv/data2 while still matching /srv/data
// itself and everything under it.
bool Below(const std::string& path, const std::string& folder) {
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";
  return path == folder || path.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

LoopDevice::~LoopDevice() { Close(); }

LoopDevice::LoopDevice(LoopDevice&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

// The self check keeps x = std::move(x) from closing the descriptor it still holds.
LoopDevice& LoopDevice::operator=(LoopDevice&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

void LoopDevice::Close() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

uint32_t LoopDevice::Attach(const std::string& file, bool directIo, LoopDevice* out) {
  const int backing = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (backing < 0) return LastError(file);
  const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  if (control < 0) {
    const uint32_t error = LastError();
    ::close(backing);
    return error;
  }
  uint32_t error = ERROR_GEN_FAILURE;
  // Another program may take the free device between asking and configuring; ask again then.
  for (int attempt = 0; attempt < 16; ++attempt) {
    // Gives the number of an unbound device, which the kernel adds if none is free.
    const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
    if (number < 0) {
      error = LastError();
      break;
    }
    const int fd = OpenLoopNode(number);
    if (fd < 0) {
      error = LastError();
      break;
    }
    loop_config config{};
    config.fd = uint32_t(backing);
    // The zeroed config leaves offset and size limit at zero, so the whole file becomes the
    // device, with 512-byte sectors.
    config.block_size = 512;
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR | (directIo ? LO_FLAGS_DIRECT_IO : 0);
    // At most LO_NAME_SIZE - 1 bytes are copied, so the zeroed last byte ends the name; it is only
    // a label.
    std::strncpy(reinterpret_cast<char*>(config.info.lo_file_name), file.c_str(),
                 LO_NAME_SIZE - 1);
    // Once configured, the device holds the backing file itself, so both helper descriptors can
    // close; whatever out held before is let go first.
    if (::ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
      ::close(backing);
      ::close(control);
      out->Close();
      out->fd_ = fd;
      out->path_ = "/dev/loop" + std::to_string(number);
      return ERROR_SUCCESS;
    }
    error = LastError();
    // Only EBUSY, a device bound by another program in the meantime, earns another try; errno is
    // read before close can overwrite it.
    const bool taken = errno == EBUSY;
    ::close(fd);
    if (!taken) break;
  }
  ::close(backing);
  ::close(control);
  return error;
}

uint32_t LoopDevice::LimitTransfer(size_t bytes) const {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  // The device name is the part after the last slash, e.g. /dev/loop3 gives loop3.
  const std::string name = path_.substr(path_.rfind('/') + 1);
  // The setting is in KiB: 1048576 bytes writes "1024", and 1500 bytes is truncated to "1".
  const std::string text = std::to_string(bytes / 1024) + "\n";
  const std::string setting = "/sys/block/" + name + "/queue/max_sectors_kb";
  const int fd = ::open(setting.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return LastError(setting);
  const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  const uint32_t error = written ? ERROR_SUCCESS : LastError();
  ::close(fd);
  return error;
}

std::vector<std::string> LoopDevicesBackedBelow(const std::string& folder) {
  std::vector<std::string> devices;
  std::vector<DirectoryEntry> entries;
  if (ListDirectory("/sys/block", &entries) != ERROR_SUCCESS) return devices;
  for (const DirectoryEntry& entry : entries) {
    const std::string& name = entry.name;
    // Only entries named loop... are checked; any whose backing_file cannot be read is skipped.
    if (name.rfind("loop", 0) != 0) continue;
    std::vector<uint8_t> text;
    if (ReadWholeFile("/sys/block/" + name + "/loop/backing_file", &text) != ERROR_SUCCESS) continue;
    std::string backing(text.begin(), text.end());
    while (!backing.empty() && backing.back() == '\n') backing.pop_back();
    // A backing file that was removed shows as "<path> (deleted)".
    if (const size_t mark = backing.rfind(" (deleted)"); mark != std::string::npos &&
                                                          mark + 10 == backing.size()) {
      // 10 is the length of " (deleted)", so it is removed only as a suffix: "/v/a (deleted)"
      // becomes "/v/a".
      backing.erase(mark);
    }
    // Results are device nodes such as /dev/loop5, ready for DetachLoopDevice.
    if (Below(backing, folder)) devices.push_back("/dev/" + name);
  }
  return devices;
}

uint32_t DetachLoopDevice(const std::string& device) {
  const int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return LastError(device);
  // A read-only descriptor is enough for LOOP_CLR_FD, which unbinds the backing file.
  const int rc = ::ioctl(fd, LOOP_CLR_FD, 0);
  const uint32_t error = rc == 0 ? ERROR_SUCCESS : LastError();
  ::close(fd);
  return error;
}

}  // namespace quillet::platform
