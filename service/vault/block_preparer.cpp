#include "service/vault/block_preparer.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "service/vault/block_map.h"

namespace quillet {

void BlockPreparer::Reset(uint64_t dataStart, uint32_t allocated, uint32_t limit) {
  Stop();
  std::lock_guard lock(mutex_);
  dataStart_ = dataStart;
  ready_ = allocated;
  wanted_ = allocated;
  limit_ = limit;
  failed_ = UINT32_MAX;
  busy_ = false;
  held_ = false;
  grew_ = false;
  stopping_ = false;
}

void BlockPreparer::Want(uint32_t end) {
  std::lock_guard lock(mutex_);
  end = std::min(end, limit_);
  if (end <= wanted_ || stopping_) return;
  wanted_ = end;
  if (!thread_.joinable()) {
    if (buffer_.empty()) buffer_ = platform::AlignedBuffer(kBlockSize);
    if (buffer_.empty()) return;
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      return;  // no thread: every first write appends its block itself, as without one
    }
  }
  changed_.notify_all();
}

bool BlockPreparer::Take(uint32_t end) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !busy_ || ready_ >= end; });
  if (ready_ >= end) return true;
  held_ = true;
  return false;
}

void BlockPreparer::EndOwnWrite(uint32_t first, uint32_t end, bool written) {
  std::lock_guard lock(mutex_);
  held_ = false;
  ready_ = written ? std::max(ready_, end) : std::min(ready_, first);
  changed_.notify_all();
}

void BlockPreparer::Spoil(uint32_t first) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !busy_; });
  ready_ = std::min(ready_, first);
  changed_.notify_all();
}

void BlockPreparer::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) return;
    stopping_ = true;
    changed_.notify_all();
  }
  thread_.join();
  std::lock_guard lock(mutex_);
  thread_ = std::thread();
}

bool BlockPreparer::Grew() const {
  std::lock_guard lock(mutex_);
  return grew_;
}

void BlockPreparer::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] {
      return stopping_ || (!held_ && ready_ < wanted_ && (failed_ == UINT32_MAX || ready_ > failed_));
    });
    if (stopping_) return;
    const uint32_t block = ready_;
    busy_ = true;
    grew_ = true;
    lock.unlock();
    const bool filled = Fill(block);
    lock.lock();
    busy_ = false;
    // Nothing moves ready_ while the thread is busy.
    if (filled) {
      ready_ = block + 1;
      failed_ = UINT32_MAX;
    } else {
      failed_ = block;  // a full disk, most likely: the allocations take over from here
    }
    changed_.notify_all();
  }
}

// Enciphered zeros over the whole block. The file is first made long enough to hold the block,
// so that its pieces are no appends, which the file system would make one after the other: they
// go to the device side by side, each while the next is enciphered. A crash part-way leaves a
// tail the next open ignores.
bool BlockPreparer::Fill(uint32_t block) {
  const uint64_t start = dataStart_ + uint64_t(block) * kBlockSize;
  uint64_t length = 0;
  if (file_.GetLength(&length) != STATUS_SUCCESS) return false;
  if (length < start + kBlockSize && file_.SetLength(start + kBlockSize) != STATUS_SUCCESS) return false;
  std::memset(buffer_.data(), 0, kBlockSize);
  Status status = STATUS_SUCCESS;
  for (uint64_t at = 0; at < kBlockSize && status == STATUS_SUCCESS; at += kPiece) {
    uint8_t* piece = buffer_.data() + at;
    cipher_.EncryptSectors((start + at) / kSectorSize, piece, piece, kPiece);
    status = file_.StartWrite(writes_, start + at, {piece, kPiece});
  }
  const Status finished = file_.FinishWrites(writes_);
  return status == STATUS_SUCCESS && finished == STATUS_SUCCESS;
}

}  // namespace quillet
