/*
 * Runs file transfers on one background thread. Submit puts a Transfer into a ring of kDepth
 * slots, Run takes the transfers in order and performs each one outside the lock, and Wait blocks
 * until that transfer's done flag is set.
 */
#include "service/vault/io_worker.h"

#include <span>
#include <system_error>

namespace quillet {

IoWorker::~IoWorker() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  queued_.notify_one();
  if (thread_.joinable()) thread_.join();
}

bool IoWorker::Start() noexcept {
  if (started_) return true;
  try {
    thread_ = std::thread([this] { Run(); });
    started_ = true;
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void IoWorker::Submit(Transfer* transfer) {
  // Cleared before queueing, so that Wait on a resubmitted Transfer does not return on its
  // previous result.
  transfer->done = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    queue_[(head_ + count_) % kDepth] = transfer;
    ++count_;
  }
  queued_.notify_one();
}

void IoWorker::Wait(Transfer* transfer) {
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [transfer] { return transfer->done; });
}

void IoWorker::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return stopping_ || count_ != 0; });
    // Stopping alone does not end the loop: transfers already queued still run first.
    if (count_ == 0) return;  // stopping, and nothing left to do
    Transfer* t = queue_[head_];
    lock.unlock();
    Status status;
    size_t bytes = 0;
    if (t->direction == IoDirection::Read) {
      status = t->file->ReadAt(t->offset, std::span<uint8_t>(t->data, t->length), &bytes);
    } else {
      status = t->file->WriteAt(t->offset, std::span<const uint8_t>(t->data, t->length));
      if (status == STATUS_SUCCESS) bytes = t->length;
    }
    lock.lock();
    t->status = status;
    t->bytes = bytes;
    t->done = true;
    // The slot is released only after its transfer finishes, so count_ includes the transfer in
    // progress.
    head_ = (head_ + 1) % kDepth;
    --count_;
    finished_.notify_all();
  }
}

}  // namespace quillet
