/*
 * Turns the kernel's block reads and writes on one vault's disk into volume requests relayed to
 * the service. An aligned read that fits one reply goes out as a single request, and its reply is
 * handed straight to the caller. Larger or unaligned reads are widened to whole sectors and split
 * by RelayRead, with a shared Join counting the pieces down. Aligned writes are split by
 * RelayWrite. Unaligned writes read their edge sectors with the blocking ReadSectors, patch them
 * and write them back, all under partialWrite_. Every read and write stamps lastActivity_, which
 * idle unmounting reads.
 */
#include "driver/vault_disk.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/byte_order.h"
#include "platform/error.h"

namespace quillet {
namespace {

// Requests 7 and 8 open with the letter, the volume offset and the length.
constexpr size_t kTransferBodySize = 24;
// The letter fills bytes 0 to 1, the offset 8 to 15 and the length 16 to 19; FillBody zeroes the
// rest.
constexpr size_t kLetterOffset = 0;
constexpr size_t kVolumeOffsetOffset = 8;
constexpr size_t kLengthOffset = 16;

bool Aligned(uint64_t value) { return value % kSectorSize == 0; }

// A read reply carries the length, then the data.
bool ValidReadReply(Status status, std::span<const uint8_t> data, size_t length) {
  // The length prefix must equal the requested length, and the packet must hold that many bytes
  // after it: a 4096-byte read needs at least 4100 bytes of reply. Any other reply fails the read.
  return status == STATUS_SUCCESS && data.size() >= 4 && LoadLe32(data.data()) == length &&
         data.size() - 4 >= length;
}

// Counts the requests of one transfer down and reports the first failure once all have ended.
struct Join {
  std::mutex mutex;
  size_t remaining = 0;
  uint32_t error = platform::ERROR_SUCCESS;
  std::function<void(uint32_t)> then;

  // Only the first failure is kept: once error is nonzero, later outcomes do not replace it. The
  // last arrival moves `then` out and runs it after the mutex is released, so the continuation
  // never runs under the lock.
  void Arrive(uint32_t outcome) {
    std::function<void(uint32_t)> finish;
    uint32_t result;
    {
      std::lock_guard lock(mutex);
      if (error == platform::ERROR_SUCCESS) error = outcome;
      if (--remaining != 0) return;
      finish = std::move(then);
      result = error;
    }
    finish(result);
  }
};

// Waits on the calling thread for a relayed transfer to end.
class Waiter {
 public:
  // The callback captures this, so the Waiter must outlive it; Wait returns only after the
  // callback has set done_.
  std::function<void(uint32_t)> Callback() {
    return [this](uint32_t error) {
      std::lock_guard lock(mutex_);
      error_ = error;
      done_ = true;
      cv_.notify_all();
    };
  }
  uint32_t Wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return done_; });
    return error_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  uint32_t error_ = 0;
};

// Steady-clock ticks as a plain integer, so the time fits an atomic; LastActivity turns them back
// into a time point.
int64_t Now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

}  // namespace

VaultDisk::VaultDisk(ServiceRelay& relay, char16_t letter, uint64_t size)
    : relay_(relay), letter_(letter), size_(size), maxRead_(relay.MaxReadTransfer()),
      lastActivity_(Now()) {}

// Relaxed order is enough because only the timestamp itself is read; nothing else is published
// through it.
void VaultDisk::Touch() { lastActivity_.store(Now(), std::memory_order_relaxed); }

std::chrono::steady_clock::time_point VaultDisk::LastActivity() const {
  return std::chrono::steady_clock::time_point(
      std::chrono::steady_clock::duration(lastActivity_.load(std::memory_order_relaxed)));
}

void VaultDisk::FillBody(uint8_t* body, uint64_t offset, uint32_t length) const {
  std::memset(body, 0, kTransferBodySize);
  StoreLe16(body + kLetterOffset, letter_);
  StoreLe64(body + kVolumeOffsetOffset, offset);
  StoreLe32(body + kLengthOffset, length);
}

void VaultDisk::RelayRead(uint64_t offset, std::span<uint8_t> into,
                          std::function<void(uint32_t)> then) {
  auto join = std::make_shared<Join>();
  // Ceiling division: a 300 KiB read in 128 KiB pieces makes 3 requests (128, 128 and 44 KiB). The
  // count is set before anything is submitted, because Submit can complete a sink at once when no
  // service takes requests. A count still growing could then reach zero and finish the join early.
  join->remaining = (into.size() + maxRead_ - 1) / maxRead_;
  join->then = std::move(then);
  // An empty range submits nothing, so `then` is called here or it would never run.
  if (join->remaining == 0) {
    join->then(platform::ERROR_SUCCESS);
    return;
  }
  for (size_t done = 0; done < into.size(); done += maxRead_) {
    const std::span<uint8_t> part = into.subspan(done, std::min<size_t>(maxRead_, into.size() - done));
    uint8_t body[kTransferBodySize];
    FillBody(body, offset + done, uint32_t(part.size()));
    relay_.Submit(RequestReadVolume, {body},
                  MakeReplySink([join, part](Status status, std::span<const uint8_t> data) {
                    if (!ValidReadReply(status, data, part.size())) {
                      join->Arrive(platform::ERROR_IO_DEVICE);
                      return;
                    }
                    // The 4-byte length prefix is skipped.
                    std::memcpy(part.data(), data.data() + 4, part.size());
                    join->Arrive(platform::ERROR_SUCCESS);
                  }));
  }
}

void VaultDisk::RelayWrite(uint64_t offset, std::span<const uint8_t> data,
                           std::function<void(uint32_t)> then) {
  auto join = std::make_shared<Join>();
  // Counted the same way as reads, but in kMaxTransfer pieces: a 2.5 MiB write makes 3 requests.
  join->remaining = (data.size() + kMaxTransfer - 1) / kMaxTransfer;
  join->then = std::move(then);
  if (join->remaining == 0) {
    join->then(platform::ERROR_SUCCESS);
    return;
  }
  for (size_t done = 0; done < data.size(); done += kMaxTransfer) {
    const std::span<const uint8_t> part =
        data.subspan(done, std::min<size_t>(kMaxTransfer, data.size() - done));
    uint8_t body[kTransferBodySize];
    FillBody(body, offset + done, uint32_t(part.size()));
    relay_.Submit(RequestWriteVolume, {body, part},
                  MakeReplySink([join](Status status, std::span<const uint8_t>) {
                    join->Arrive(status == STATUS_SUCCESS ? platform::ERROR_SUCCESS
                                                          : platform::ERROR_IO_DEVICE);
                  }));
  }
}

// Blocks the calling thread until every piece has ended. It must not run on the relay's receiving
// thread, which is where the awaited replies are delivered.
uint32_t VaultDisk::ReadSectors(uint64_t offset, std::span<uint8_t> data) {
  Waiter waiter;
  RelayRead(offset, data, waiter.Callback());
  return waiter.Wait();
}

uint32_t VaultDisk::WriteSectors(uint64_t offset, std::span<const uint8_t> data) {
  Waiter waiter;
  RelayWrite(offset, data, waiter.Callback());
  return waiter.Wait();
}

void VaultDisk::ReadDisk(uint64_t offset, size_t length, platform::DiskCompletion done) {
  Touch();
  // Only a whole-sector read that one reply can hold takes this path; the completion gets a view
  // into the reply packet instead of a copy.
  if (Aligned(offset) && Aligned(length) && length <= maxRead_) {
    // The common case goes straight from the reply packet to the reader.
    uint8_t body[kTransferBodySize];
    FillBody(body, offset, uint32_t(length));
    relay_.Submit(RequestReadVolume, {body},
                  MakeReplySink([done = std::move(done), length](
                                    Status status, std::span<const uint8_t> data) mutable {
                    if (ValidReadReply(status, data, length)) done.Read(data.subspan(4, length));
                    else done.Fail(platform::ERROR_IO_DEVICE);
                  }));
    return;
  }
  // Widens to whole sectors. With 512-byte sectors, offset 1000 and length 100 read from 512 to
  // 1536, and the caller gets bytes 488 to 587 of that buffer.
  const uint64_t first = offset / kSectorSize * kSectorSize;
  const uint64_t end = (offset + length + kSectorSize - 1) / kSectorSize * kSectorSize;
  // The shared state keeps the buffer alive until RelayRead's callback, as RelayRead requires.
  // Sharing it also keeps the lambda copyable, as std::function needs.
  auto state = std::make_shared<std::pair<std::vector<uint8_t>, platform::DiskCompletion>>(
      std::vector<uint8_t>(size_t(end - first)), std::move(done));
  RelayRead(first, state->first, [state, skip = size_t(offset - first), length](uint32_t error) {
    if (error != platform::ERROR_SUCCESS) state->second.Fail(error);
    else state->second.Read(std::span<const uint8_t>(state->first).subspan(skip, length));
  });
}

void VaultDisk::WriteDisk(uint64_t offset, std::span<const uint8_t> data,
                          platform::DiskCompletion done) {
  Touch();
  const size_t length = data.size();
  if (Aligned(offset) && Aligned(length)) {
    // Shared for the same reason as in ReadDisk: the std::function callback must be copyable.
    auto completion = std::make_shared<platform::DiskCompletion>(std::move(done));
    RelayWrite(offset, data, [completion, length](uint32_t error) {
      if (error != platform::ERROR_SUCCESS) completion->Fail(error);
      else completion->Written(length);
    });
    return;
  }
  // Read the sectors the write starts and ends in, lay the new bytes over them, write them back.
  const uint64_t first = offset / kSectorSize * kSectorSize;
  const uint64_t end = (offset + length + kSectorSize - 1) / kSectorSize * kSectorSize;
  std::vector<uint8_t> sectors(size_t(end - first));
  // Held from the edge reads until the write-back ends, so another partial write into the same
  // sectors cannot slip in between them. This path blocks the calling thread.
  std::lock_guard lock(partialWrite_);
  uint32_t error = platform::ERROR_SUCCESS;
  if (!Aligned(offset)) error = ReadSectors(first, std::span(sectors).first(kSectorSize));
  // The last sector is read unless it is the first sector and has just been read. Offset 0 with
  // length 100 gives first 0 and end 512, so only this read runs. Offset 100 with length 100
  // shares that sector, so only the first read runs.
  if (error == platform::ERROR_SUCCESS && !Aligned(offset + length) &&
      (end - kSectorSize > first || Aligned(offset))) {
    error = ReadSectors(end - kSectorSize, std::span(sectors).last(kSectorSize));
  }
  if (error == platform::ERROR_SUCCESS) {
    std::memcpy(sectors.data() + (offset - first), data.data(), length);
    error = WriteSectors(first, sectors);
  }
  // The caller's length is reported, not the widened range.
  if (error != platform::ERROR_SUCCESS) done.Fail(error);
  else done.Written(length);
}

}  // namespace quillet
