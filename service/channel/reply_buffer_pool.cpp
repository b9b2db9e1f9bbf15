/*
 * Hands out reply buffers under one pool lock, marking each entry held by locking its own mutex.
 * The search tries each entry's lock, keeps the best free one found and unlocks it again, then
 * grows it if needed and locks it for the caller.
 */
#include "service/channel/reply_buffer_pool.h"

#include <new>

namespace quillet {

ReplyBuffer* ReplyBufferPool::Acquire(size_t size) {
  std::lock_guard pool(lock_);
  ReplyBuffer* candidate = nullptr;
  for (const auto& entry : entries_) {
    // A held entry fails try_lock and is skipped. With free entries of 64, 256 and 1024 bytes, a
    // request for 200 picks 256, while a request for 2000 picks 1024 and grows it.
    if (!entry->inUse_.try_lock()) continue;
    if (entry->capacity_ == size) return entry.get();
    const size_t have = entry->capacity_;
    if (candidate == nullptr) {
      candidate = entry.get();
    } else if (candidate->capacity_ < size) {
      if (have > candidate->capacity_) candidate = entry.get();
    } else if (have > size && have < candidate->capacity_) {
      candidate = entry.get();
    }
    entry->inUse_.unlock();
  }
  // A free entry is touched only under the pool lock, so the candidate is still free here.
  if (candidate == nullptr) {
    auto entry = std::unique_ptr<ReplyBuffer>(new (std::nothrow) ReplyBuffer);
    if (!entry) return nullptr;
    try {
      entries_.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    candidate = entries_.back().get();
  }
  if (candidate->capacity_ < size) {
    // The old buffer is freed before the new one is allocated, so both are never held at once; on
    // failure capacity_ stays 0 and the entry remains usable.
    candidate->buffer_.reset();
    candidate->capacity_ = 0;
    candidate->buffer_.reset(new (std::nothrow) uint8_t[size]);
    if (!candidate->buffer_) return nullptr;
    candidate->capacity_ = size;
  }
  if (!candidate->inUse_.try_lock()) return nullptr;  // cannot happen: see above
  return candidate;
}

void ReplyBufferPool::Release(ReplyBuffer* entry) {
  if (entry) entry->inUse_.unlock();
}

size_t ReplyBufferPool::EntryCount() const {
  std::lock_guard pool(lock_);
  return entries_.size();
}

}  // namespace quillet
