// Writes to one file that run while the caller goes on: each write starts at once, and the caller
// later waits for all of them together. On an unbuffered, write-through file every transfer waits
// for the device; a queue lets the device take the next one while the caller prepares the one
// after it, instead of waiting for each in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "platform/file.h"

namespace quillet::platform {

class WriteQueue {
 public:
  WriteQueue() = default;
  ~WriteQueue();  // waits for what is still in flight
  WriteQueue(const WriteQueue&) = delete;
  WriteQueue& operator=(const WriteQueue&) = delete;

  // Starts writing `data` at `offset` of `file`; the bytes stay untouched until Wait returns.
  // Safe to call from several threads at once. Where the kernel cannot take the write
  // asynchronously (no unbuffered descriptor, a transfer O_DIRECT refuses, a full queue) it is
  // written here and now instead.
  void Start(const File& file, uint64_t offset, std::span<const uint8_t> data);

  // Waits for every started write. Returns the error of the failed write nearest the start of
  // the file, or ERROR_SUCCESS when all of them wrote all their bytes.
  uint32_t Wait();

 private:
  struct Pending {
    const File* file = nullptr;
    uint64_t offset = 0;
    std::span<const uint8_t> data;
    bool busy = false;
  };

  bool EnsureContext();  // under mutex_
  void Fail(uint64_t offset, uint32_t error);  // under mutex_
  void Complete(size_t slot, long long result);  // under mutex_

  static constexpr size_t kDepth = 64;

  std::mutex mutex_;
  unsigned long context_ = 0;  // the kernel's aio_context_t
  bool contextFailed_ = false;
  std::vector<Pending> slots_;
  size_t inFlight_ = 0;
  uint32_t error_ = 0;
  uint64_t errorOffset_ = 0;
};

}  // namespace quillet::platform
