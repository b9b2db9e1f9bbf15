#include "platform/io_queue.h"

#include <linux/aio_abi.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/error.h"

namespace quillet::platform {
namespace {

// The least any device takes unbuffered; a device that wants more refuses the transfer, which is
// then made the ordinary way.
constexpr size_t kLeastAlignment = 512;

bool Aligned(uint64_t offset, const uint8_t* data, size_t size) {
  return offset % kLeastAlignment == 0 && size % kLeastAlignment == 0 &&
         reinterpret_cast<uintptr_t>(data) % kLeastAlignment == 0;
}

// A completion refused by the device after all, or cut short: the rest of the transfer is made
// the ordinary way.
bool FinishOrdinarily(long long result, size_t size) {
  return result == -EINVAL || (result >= 0 && uint64_t(result) < size);
}

size_t FreeSlot(const auto& slots) {
  size_t slot = 0;
  while (slots[slot].busy) ++slot;
  return slot;
}

}  // namespace

namespace detail {

AioContext::~AioContext() {
  if (context_ != 0) ::syscall(SYS_io_destroy, aio_context_t(context_));
}

bool AioContext::Submit(const File& file, bool write, uint64_t offset, const uint8_t* data,
                        size_t size, uint64_t tag) {
  if (!file.direct_ || !Aligned(offset, data, size) || failed_) return false;
  if (context_ == 0) {
    aio_context_t context = 0;
    if (::syscall(SYS_io_setup, unsigned(kDepth), &context) != 0) {
      failed_ = true;  // e.g. the machine's limit of queued transfers is reached
      return false;
    }
    context_ = context;
  }
  iocb request{};
  request.aio_lio_opcode = write ? IOCB_CMD_PWRITE : IOCB_CMD_PREAD;
  request.aio_fildes = uint32_t(file.fd_);
  request.aio_buf = reinterpret_cast<uintptr_t>(data);
  request.aio_nbytes = size;
  request.aio_offset = int64_t(offset);
  request.aio_data = tag;
  iocb* list[1] = {&request};
  return ::syscall(SYS_io_submit, aio_context_t(context_), 1, list) == 1;
}

bool AioContext::Reap(std::vector<AioCompletion>* out) {
  io_event events[kDepth];
  for (;;) {
    const long got = ::syscall(SYS_io_getevents, aio_context_t(context_), 1L, long(kDepth), events, nullptr);
    if (got >= 0) {
      for (long i = 0; i < got; ++i) out->push_back({events[i].data, events[i].res});
      return true;
    }
    if (errno != EINTR) return false;
  }
}

}  // namespace detail

WriteQueue::~WriteQueue() { Wait(); }

void WriteQueue::Fail(uint64_t offset, uint32_t error) {
  if (error_ == ERROR_SUCCESS || offset < errorOffset_) {
    error_ = error;
    errorOffset_ = offset;
  }
}

void WriteQueue::Start(const File& file, uint64_t offset, std::span<const uint8_t> data) {
  if (data.empty()) return;
  {
    std::lock_guard lock(mutex_);
    if (inFlight_ < slots_.size()) {
      const size_t slot = FreeSlot(slots_);
      if (aio_.Submit(file, true, offset, data.data(), data.size(), slot)) {
        slots_[slot] = {&file, offset, data, true};
        ++inFlight_;
        return;
      }
    }
  }
  const uint32_t error = file.WriteAt(offset, data);
  if (error != ERROR_SUCCESS) {
    std::lock_guard lock(mutex_);
    Fail(offset, error);
  }
}

uint32_t WriteQueue::Wait() {
  std::lock_guard lock(mutex_);
  while (inFlight_ > 0) {
    reaped_.clear();
    if (!aio_.Reap(&reaped_)) {
      // The kernel lost track of the queue: nothing more can be learnt of these writes.
      for (Pending& p : slots_) {
        if (p.busy) Fail(p.offset, ERROR_GEN_FAILURE);
        p.busy = false;
      }
      inFlight_ = 0;
      break;
    }
    for (const detail::AioCompletion& c : reaped_) {
      Pending done = slots_[c.tag];
      slots_[c.tag].busy = false;
      --inFlight_;
      if (FinishOrdinarily(c.result, done.data.size())) {
        // The ordinary way also knows what to do with transfers O_DIRECT will not take.
        const size_t written = c.result > 0 ? size_t(c.result) : 0;
        const uint32_t error = done.file->WriteAt(done.offset + written, done.data.subspan(written));
        if (error != ERROR_SUCCESS) Fail(done.offset + written, error);
      } else if (c.result < 0) {
        Fail(done.offset, Win32FromErrno(int(-c.result)));
      }
    }
  }
  const uint32_t error = error_;
  error_ = ERROR_SUCCESS;
  errorOffset_ = 0;
  return error;
}

ReadQueue::~ReadQueue() {
  Done ignored;
  while (Next(&ignored)) {
  }
}

ReadQueue::Done ReadQueue::ReadNow(const File& file, uint64_t offset, std::span<uint8_t> data,
                                   uint64_t tag) {
  Done done{tag, 0, file.ReadAt(offset, data)};
  if (done.error == ERROR_SUCCESS) {
    done.bytes = data.size();
  } else if (done.error == ERROR_HANDLE_EOF) {
    // The end of the file came first: what lay before it has been read.
    uint64_t length = 0;
    done.error = file.Length(&length);
    if (done.error == ERROR_SUCCESS && length > offset) {
      done.bytes = size_t(std::min<uint64_t>(length - offset, data.size()));
    }
  }
  return done;
}

void ReadQueue::Start(const File& file, uint64_t offset, std::span<uint8_t> data, uint64_t tag) {
  if (inFlight_ < slots_.size()) {
    const size_t slot = FreeSlot(slots_);
    if (aio_.Submit(file, false, offset, data.data(), data.size(), slot)) {
      slots_[slot] = {&file, offset, data, tag, true};
      ++inFlight_;
      return;
    }
  }
  ready_.push_back(ReadNow(file, offset, data, tag));
}

bool ReadQueue::Next(Done* done) {
  if (ready_.empty() && inFlight_ > 0) {
    reaped_.clear();
    if (!aio_.Reap(&reaped_)) {
      for (Pending& p : slots_) {
        if (p.busy) ready_.push_back({p.tag, 0, ERROR_GEN_FAILURE});
        p.busy = false;
      }
      inFlight_ = 0;
    }
    for (const detail::AioCompletion& c : reaped_) {
      const Pending p = slots_[c.tag];
      slots_[c.tag].busy = false;
      --inFlight_;
      if (FinishOrdinarily(c.result, p.data.size())) {
        // The ordinary way also tells the end of the file from a transfer cut short.
        const size_t got = c.result > 0 ? size_t(c.result) : 0;
        Done rest = ReadNow(*p.file, p.offset + got, p.data.subspan(got), p.tag);
        rest.bytes += got;
        ready_.push_back(rest);
      } else if (c.result < 0) {
        ready_.push_back({p.tag, 0, Win32FromErrno(int(-c.result))});
      } else {
        ready_.push_back({p.tag, p.data.size(), ERROR_SUCCESS});
      }
    }
  }
  if (ready_.empty()) return false;
  *done = ready_.back();
  ready_.pop_back();
  return true;
}

}  // namespace quillet::platform
