/*
 * Hands one lane at a time to a worker thread through a single slot guarded by `mutex_`. Submit
 * fills the slot and wakes the thread; Run empties it, runs the lane with the lock released, then
 * marks the lane done; Wait sleeps until that mark.
 */
#include "service/vault/lane_worker.h"

#include <system_error>

#include "service/vault/sector_cipher.h"

namespace quillet {

LaneWorker::~LaneWorker() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  queued_.notify_one();
  if (thread_.joinable()) thread_.join();
}

bool LaneWorker::Start() noexcept {
  if (started_) return true;
  try {
    thread_ = std::thread([this] { Run(); });
    started_ = true;
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void LaneWorker::Submit(SectorCipher* cipher, Lane* lane) {
  lane->done = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    cipher_ = cipher;
    lane_ = lane;
  }
  queued_.notify_one();
}

void LaneWorker::Wait(Lane* lane) {
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [lane] { return lane->done; });
}

void LaneWorker::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // The thread stops only when the slot is empty, so a lane submitted before the destructor
    // still runs and is marked done.
    queued_.wait(lock, [this] { return stopping_ || lane_ != nullptr; });
    if (lane_ == nullptr) return;
    Lane* lane = lane_;
    SectorCipher* cipher = cipher_;
    lane_ = nullptr;
    // The cipher work runs without the lock, so the calling thread is not held up on `mutex_`
    // while the lane runs.
    lock.unlock();
    cipher->RunLane(*lane);
    lock.lock();
    lane->done = true;
    finished_.notify_one();
  }
}

}  // namespace quillet
