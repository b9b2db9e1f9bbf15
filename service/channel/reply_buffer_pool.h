// Reusable reply buffers. Each entry is held (its lock taken) while one handler fills and sends
// it. A request for a size that a free entry has exactly costs no allocation; otherwise the
// smallest larger free entry is taken, or else the largest free one grown to the size, or else a
// new entry. Entries live as long as the pool and their buffers only grow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace quillet {

class ReplyBuffer {
 public:
  uint8_t* data() { return buffer_.get(); }
  size_t capacity() const { return capacity_; }

 private:
  friend class ReplyBufferPool;
  std::mutex inUse_;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t capacity_ = 0;
};

class ReplyBufferPool {
 public:
  // An entry of at least `size` bytes, held for the caller; nothing when memory runs out.
  ReplyBuffer* Acquire(size_t size);
  // Gives a held entry back, on the thread that acquired it.
  void Release(ReplyBuffer* entry);

  size_t EntryCount() const;

 private:
  mutable std::mutex lock_;  // taken before any entry's lock; entries are only tried under it
  std::vector<std::unique_ptr<ReplyBuffer>> entries_;
};

}  // namespace quillet
