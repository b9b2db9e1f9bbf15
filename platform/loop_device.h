// Loop devices: a block device over a file, so the kernel can mount the file system it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillet::platform {

// One attached loop device. The device detaches itself when its last user lets go (the mounted
// file system, or this handle when nothing was mounted), so it never outlives what uses it.
class LoopDevice {
 public:
  LoopDevice() = default;
  ~LoopDevice();
  LoopDevice(LoopDevice&& other) noexcept;
  LoopDevice& operator=(LoopDevice&& other) noexcept;
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  // Attaches `file` (read and write) to a free loop device with 512-byte sectors. With
  // `directIo` the device passes its transfers straight to the file, several at a time, instead
  // of through a second page cache. Win32 error code.
  static uint32_t Attach(const std::string& file, bool directIo, LoopDevice* out);

  // Caps the transfers the device passes on at `bytes` (rounded down to whole KiB), so that a
  // file below it whose largest transfer is smaller gets whole transfers rather than each one
  // followed by a small remainder. Win32 error code; the device works either way.
  uint32_t LimitTransfer(size_t bytes) const;

  const std::string& path() const { return path_; }
  // Lets go of the device; it detaches once nothing else holds it.
  void Close();

 private:
  int fd_ = -1;
  std::string path_;
};

// The loop devices whose backing file is `folder` or lies below it, e.g. left behind by a process
// that died.
std::vector<std::string> LoopDevicesBackedBelow(const std::string& folder);
// Detaches a loop device now (its mounted users must be gone first).
uint32_t DetachLoopDevice(const std::string& device);

}  // namespace quillet::platform
