#include "platform/write_queue.h"

#include <linux/aio_abi.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error.h"

namespace quillet::platform {
namespace {

long IoSetup(unsigned depth, aio_context_t* context) { return ::syscall(SYS_io_setup, depth, context); }
long IoDestroy(aio_context_t context) { return ::syscall(SYS_io_destroy, context); }
long IoSubmit(aio_context_t context, iocb* request) {
  iocb* list[1] = {request};
  return ::syscall(SYS_io_submit, context, 1, list);
}
long IoGetEvents(aio_context_t context, long least, long most, io_event* events) {
  return ::syscall(SYS_io_getevents, context, least, most, events, nullptr);
}

// The least any device takes unbuffered; a device that wants more refuses the write, which is
// then made the ordinary way.
constexpr size_t kLeastAlignment = 512;

bool Aligned(uint64_t offset, std::span<const uint8_t> data) {
  return offset % kLeastAlignment == 0 && data.size() % kLeastAlignment == 0 &&
         reinterpret_cast<uintptr_t>(data.data()) % kLeastAlignment == 0;
}

}  // namespace

WriteQueue::~WriteQueue() {
  Wait();
  if (context_ != 0) IoDestroy(context_);
}

bool WriteQueue::EnsureContext() {
  if (context_ != 0) return true;
  if (contextFailed_) return false;
  aio_context_t context = 0;
  if (IoSetup(kDepth, &context) != 0) {
    contextFailed_ = true;  // e.g. the machine's limit of queued writes is reached
    return false;
  }
  context_ = context;
  slots_.resize(kDepth);
  return true;
}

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
    if (file.direct_ && Aligned(offset, data) && inFlight_ < kDepth && EnsureContext()) {
      size_t slot = 0;
      while (slots_[slot].busy) ++slot;
      iocb request{};
      request.aio_lio_opcode = IOCB_CMD_PWRITE;
      request.aio_fildes = uint32_t(file.fd_);
      request.aio_buf = reinterpret_cast<uintptr_t>(data.data());
      request.aio_nbytes = data.size();
      request.aio_offset = int64_t(offset);
      request.aio_data = slot;
      if (IoSubmit(context_, &request) == 1) {
        slots_[slot] = {&file, offset, data, true};
        ++inFlight_;
        return;
      }
      // Refused at submission: written below, the ordinary way.
    }
  }
  const uint32_t error = file.WriteAt(offset, data);
  if (error != ERROR_SUCCESS) {
    std::lock_guard lock(mutex_);
    Fail(offset, error);
  }
}

void WriteQueue::Complete(size_t slot, long long result) {
  Pending done = slots_[slot];
  slots_[slot].busy = false;
  --inFlight_;
  if (result == -EINVAL || (result >= 0 && uint64_t(result) < done.data.size())) {
    // Refused by the device after all, or cut short: the rest goes the ordinary way, which also
    // knows what to do with transfers O_DIRECT will not take.
    const size_t written = result > 0 ? size_t(result) : 0;
    const uint32_t error = done.file->WriteAt(done.offset + written, done.data.subspan(written));
    if (error != ERROR_SUCCESS) Fail(done.offset + written, error);
  } else if (result < 0) {
    Fail(done.offset, Win32FromErrno(int(-result)));
  }
}

uint32_t WriteQueue::Wait() {
  std::lock_guard lock(mutex_);
  io_event events[kDepth];
  while (inFlight_ > 0) {
    const long got = IoGetEvents(context_, 1, long(kDepth), events);
    if (got < 0) {
      if (errno == EINTR) continue;
      // The kernel lost track of the queue: nothing more can be learnt of these writes.
      for (Pending& p : slots_) {
        if (p.busy) Fail(p.offset, ERROR_GEN_FAILURE);
        p.busy = false;
      }
      inFlight_ = 0;
      break;
    }
    for (long i = 0; i < got; ++i) Complete(size_t(events[i].data), events[i].res);
  }
  const uint32_t error = error_;
  error_ = ERROR_SUCCESS;
  errorOffset_ = 0;
  return error;
}

}  // namespace quillet::platform
