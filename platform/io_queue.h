// Transfers on one file that run while the caller goes on. On an unbuffered, write-through file
// every transfer waits for the device; a queue lets the device take the next transfer while the
// caller enciphers or deciphers the one before it, instead of waiting for each in turn. Both
// queues fall back to ordinary transfers where the kernel cannot take one asynchronously (no
// unbuffered descriptor, a transfer O_DIRECT refuses, a full queue, no asynchronous I/O at all).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "platform/file.h"

namespace quillet::platform {

namespace detail {

struct AioCompletion {
  uint64_t tag = 0;
  long long result = 0;  // bytes moved, or -errno
};

// The kernel's asynchronous I/O context, created on first use.
class AioContext {
 public:
  AioContext() = default;
  ~AioContext();
  AioContext(const AioContext&) = delete;
  AioContext& operator=(const AioContext&) = delete;

  static constexpr size_t kDepth = 64;

  // False when the transfer cannot be submitted (the caller then makes it the ordinary way).
  bool Submit(const File& file, bool write, uint64_t offset, const uint8_t* data, size_t size,
              uint64_t tag);
  // Waits for at least one completion; false if the kernel lost track of the queue.
  bool Reap(std::vector<AioCompletion>* out);

 private:
  unsigned long context_ = 0;  // the kernel's aio_context_t
  bool failed_ = false;
};

}  // namespace detail

class WriteQueue {
 public:
  WriteQueue() = default;
  ~WriteQueue();  // waits for what is still in flight
  WriteQueue(const WriteQueue&) = delete;
  WriteQueue& operator=(const WriteQueue&) = delete;

  // Starts writing `data` at `offset` of `file`; the bytes stay untouched until Wait returns.
  // Safe to call from several threads at once.
  void Start(const File& file, uint64_t offset, std::span<const uint8_t> data);

  // Waits for every started write (call it once every Start has returned). Returns the error of
  // the failed write nearest the start of the file, or ERROR_SUCCESS when all of them wrote all
  // their bytes.
  uint32_t Wait();

 private:
  struct Pending {
    const File* file = nullptr;
    uint64_t offset = 0;
    std::span<const uint8_t> data;
    bool busy = false;
  };

  void Fail(uint64_t offset, uint32_t error);  // under mutex_

  std::mutex mutex_;
  detail::AioContext aio_;
  std::vector<Pending> slots_ = std::vector<Pending>(detail::AioContext::kDepth);
  std::vector<detail::AioCompletion> reaped_;
  size_t inFlight_ = 0;
  uint32_t error_ = 0;
  uint64_t errorOffset_ = 0;
};

// Reads for one thread: start several, then take each as it finishes.
class ReadQueue {
 public:
  ReadQueue() = default;
  ~ReadQueue();  // waits for what is still in flight
  ReadQueue(const ReadQueue&) = delete;
  ReadQueue& operator=(const ReadQueue&) = delete;

  struct Done {
    uint64_t tag = 0;
    size_t bytes = 0;  // fewer than asked only where the file ended
    uint32_t error = 0;
  };

  // Starts reading `data.size()` bytes at `offset` of `file` into `data`, which stays untouched
  // until Next has reported this read under `tag`.
  void Start(const File& file, uint64_t offset, std::span<uint8_t> data, uint64_t tag);
  // Waits for the next finished read, in any order. False when none is left.
  bool Next(Done* done);

 private:
  struct Pending {
    const File* file = nullptr;
    uint64_t offset = 0;
    std::span<uint8_t> data;
    uint64_t tag = 0;
    bool busy = false;
  };

  static Done ReadNow(const File& file, uint64_t offset, std::span<uint8_t> data, uint64_t tag);

  detail::AioContext aio_;
  std::vector<Pending> slots_ = std::vector<Pending>(detail::AioContext::kDepth);
  size_t inFlight_ = 0;
  std::vector<Done> ready_;  // finished without the kernel's queue
  std::vector<detail::AioCompletion> reaped_;
};

}  // namespace quillet::platform
