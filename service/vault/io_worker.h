// A thread that carries out one volume's file transfers in submission order, so that the thread
// holding the volume's map lock can encipher or decipher the neighbouring piece meanwhile.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "common/status.h"
#include "service/vault/image_file.h"

namespace quillet {

class IoWorker {
 public:
  struct Transfer {
    const ImageFile* file = nullptr;
    IoDirection direction = IoDirection::Read;
    uint64_t offset = 0;
    uint8_t* data = nullptr;
    size_t length = 0;
    // Filled in by the worker.
    Status status = STATUS_SUCCESS;
    size_t bytes = 0;
    bool done = true;
  };

  IoWorker() = default;
  ~IoWorker();
  IoWorker(const IoWorker&) = delete;
  IoWorker& operator=(const IoWorker&) = delete;

  // Starts the thread on first use; false if none could be started (callers then transfer on
  // their own thread).
  bool Start() noexcept;
  // The transfer must stay alive, and its buffer untouched, until Wait returns for it. At most
  // kDepth transfers may be outstanding.
  void Submit(Transfer* transfer);
  void Wait(Transfer* transfer);

  static constexpr size_t kDepth = 4;

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable finished_;
  std::array<Transfer*, kDepth> queue_{};
  size_t head_ = 0;
  size_t count_ = 0;
  bool stopping_ = false;
  bool started_ = false;
  std::thread thread_;
};

}  // namespace quillet
