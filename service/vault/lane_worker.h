// A second thread for one volume's transfers: a long read or write is cut in two lanes, and this
// thread deciphers (or enciphers) the second while the calling thread, which holds the volume's
// map lock, does the first. One hand-over per round, not per piece: on a busy machine every
// wake-up of a thread costs more than the work it hands over.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "common/status.h"
#include "platform/io_queue.h"

namespace quillet {

class SectorCipher;

// One lane of a transfer: file range, the buffer it goes through, and what came of it. A write
// lane enciphers into its part of the scratch and, in pieces, also starts writing each piece;
// the caller waits for the writes (or writes the round itself).
struct Lane {
  bool write = false;
  uint64_t fileOffset = 0;
  size_t length = 0;
  uint8_t* scratch = nullptr;  // aligned room for `length` bytes of ciphertext
  // Reads: where the plain text goes. Writes: the plain text, zeros outside [dataBegin, dataEnd)
  // counted from the start of the whole transfer, of which this lane starts at `at`.
  uint8_t* out = nullptr;
  const uint8_t* data = nullptr;
  size_t at = 0;
  size_t dataBegin = 0;
  size_t dataEnd = 0;
  uint64_t transferOffset = 0;  // file offset of the whole transfer
  bool pieces = false;          // moved in pieces that run beside each other
  platform::ReadQueue* readQueue = nullptr;  // for a read lane in pieces: its thread's own
  // Results.
  Status status = STATUS_SUCCESS;
  size_t bytes = 0;
  bool done = true;
};

class LaneWorker {
 public:
  LaneWorker() = default;
  ~LaneWorker();
  LaneWorker(const LaneWorker&) = delete;
  LaneWorker& operator=(const LaneWorker&) = delete;

  // Starts the thread on first use; false if it could not be started (the caller then runs
  // every lane itself).
  bool Start() noexcept;
  // Runs the lane through `cipher` on the worker thread. One lane at a time; the lane and its
  // buffers stay untouched until Wait returns.
  void Submit(SectorCipher* cipher, Lane* lane);
  void Wait(Lane* lane);

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable finished_;
  SectorCipher* cipher_ = nullptr;
  Lane* lane_ = nullptr;
  bool stopping_ = false;
  bool started_ = false;
  std::thread thread_;
};

}  // namespace quillet
