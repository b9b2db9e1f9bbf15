// A vault's disk as the service sees it: every read and write becomes request 7 or 8 for the
// drive letter, in whole 512-byte sectors. Transfers that start or end inside a sector read the
// sectors they touch, change them and write them back.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "common/driver_protocol.h"
#include "driver/service_relay.h"
#include "platform/fuse_disk.h"

namespace quillet {

class VaultDisk : public platform::DiskBackend {
 public:
  VaultDisk(ServiceRelay& relay, char16_t letter, uint64_t size);

  void ReadDisk(uint64_t offset, size_t length, platform::DiskCompletion done) override;
  void WriteDisk(uint64_t offset, std::span<const uint8_t> data,
                 platform::DiskCompletion done) override;

  char16_t letter() const { return letter_; }
  uint64_t size() const { return size_; }
  // When the disk was last read or written (or created).
  std::chrono::steady_clock::time_point LastActivity() const;

  // Waits-for-the-reply forms, for unaligned edges and for callers outside the disk's serving
  // threads. Win32 error codes; the range must be sector-aligned.
  uint32_t ReadSectors(uint64_t offset, std::span<uint8_t> data);
  uint32_t WriteSectors(uint64_t offset, std::span<const uint8_t> data);

 private:
  void Touch();
  // Relays an aligned range as requests no larger than the service takes; `then` runs once, with 0 or
  // a Win32 error code, when every one of them has ended. Reads land in `into`, which must stay
  // alive until then; written data is sent before RelayWrite returns.
  void RelayRead(uint64_t offset, std::span<uint8_t> into, std::function<void(uint32_t)> then);
  void RelayWrite(uint64_t offset, std::span<const uint8_t> data,
                  std::function<void(uint32_t)> then);
  void FillBody(uint8_t* body, uint64_t offset, uint32_t length) const;

  ServiceRelay& relay_;
  const char16_t letter_;
  const uint64_t size_;
  // Reads go out in pieces the service's replies can hold; writes in the largest requests.
  const uint32_t maxRead_;
  std::atomic<int64_t> lastActivity_;
  // Serialises read-modify-write of partial sectors, so two writes into one sector do not undo
  // each other. Held across relayed requests, which never need it themselves.
  std::mutex partialWrite_;
};

}  // namespace quillet
