/*
 * Wraps a platform::File for the vault's image, sending each transfer first through a process-wide
 * fault hook that tests can set. When the hook returns a fault, the call moves at most the first
 * `transfer` bytes and returns the hook's status instead of running the real transfer. Reads that
 * run past the end report a short count taken from the file length. Started writes go either on
 * the file's own queue or on a queue the caller owns, and piece reads report each piece through a
 * callback as it completes.
 */
#include "service/vault/image_file.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/error.h"

namespace quillet {
namespace {

// Lets AskHook skip the mutex when no hook is set; the release store in SetFaultHook pairs with
// the acquire load in AskHook.
std::atomic<bool> g_hookSet{false};
std::mutex g_hookMutex;
std::shared_ptr<IoFaultHook> g_hook;

IoFault AskHook(const std::string& path, IoDirection direction, uint64_t offset, size_t length) {
  if (!g_hookSet.load(std::memory_order_acquire)) return {};
  // The hook is copied under the lock and called outside it, so SetFaultHook may replace or remove
  // it meanwhile without destroying the copy in use.
  std::shared_ptr<IoFaultHook> hook;
  {
    std::lock_guard<std::mutex> guard(g_hookMutex);
    hook = g_hook;
  }
  return hook ? (*hook)(path, direction, offset, length) : IoFault{};
}

}  // namespace

void ImageFile::SetFaultHook(IoFaultHook hook) {
  std::lock_guard<std::mutex> guard(g_hookMutex);
  g_hook = hook ? std::make_shared<IoFaultHook>(std::move(hook)) : nullptr;
  g_hookSet.store(g_hook != nullptr, std::memory_order_release);
}

Status ImageFile::Create(const std::string& path) {
  Close();
  // path_ is set only after a successful open, so a failed open leaves the object closed with an
  // empty path.
  const uint32_t error = file_.Open(path, platform::Disposition::CreateAlways);
  if (error != platform::ERROR_SUCCESS) return MapWin32Error(error);
  path_ = path;
  return STATUS_SUCCESS;
}

Status ImageFile::CreateNew(const std::string& path) {
  Close();
  const uint32_t error = file_.Open(path, platform::Disposition::CreateNew);
  if (error != platform::ERROR_SUCCESS) return MapWin32Error(error);
  path_ = path;
  return STATUS_SUCCESS;
}

Status ImageFile::RestrictToOwner() const {
  uint32_t mode = 0;
  if (const uint32_t error = file_.Mode(&mode)) return MapWin32Error(error);
  // When group and others already have no bits, no SetMode call is made. Otherwise the 07700 mask
  // keeps the owner and setuid, setgid and sticky bits, so 0644 becomes 0600.
  if ((mode & 077) == 0) return STATUS_SUCCESS;
  return MapWin32Error(file_.SetMode(mode & 07700));
}

Status ImageFile::Open(const std::string& path, bool noFollow) {
  Close();
  platform::OpenOptions options;
  options.noFollow = noFollow;
  const uint32_t error = file_.Open(path, platform::Disposition::OpenExisting, options);
  if (error != platform::ERROR_SUCCESS) return MapWin32Error(error);
  path_ = path;
  return STATUS_SUCCESS;
}

void ImageFile::Close() {
  file_.Close();
  path_.clear();
}

Status ImageFile::ReadAt(uint64_t offset, std::span<uint8_t> data, size_t* bytesRead) const {
  *bytesRead = 0;
  const IoFault fault = AskHook(path_, IoDirection::Read, offset, data.size());
  if (fault.status != STATUS_SUCCESS) {
    // A faulted read fills at most the first `transfer` bytes but still reports zero bytes read.
    if (fault.transfer != 0) file_.ReadAt(offset, data.first(std::min(fault.transfer, data.size())));
    return fault.status;
  }
  const uint32_t error = file_.ReadAt(offset, data);
  if (error == platform::ERROR_SUCCESS) {
    *bytesRead = data.size();
    return STATUS_SUCCESS;
  }
  if (error != platform::ERROR_HANDLE_EOF) return MapWin32Error(error);
  // The end of the file came first: what lay before it has been read.
  uint64_t length = 0;
  if (const uint32_t lengthError = file_.Length(&length); lengthError != platform::ERROR_SUCCESS) {
    return MapWin32Error(lengthError);
  }
  *bytesRead = length > offset ? size_t(std::min<uint64_t>(length - offset, data.size())) : 0;
  return STATUS_SUCCESS;
}

Status ImageFile::WriteAt(uint64_t offset, std::span<const uint8_t> data) const {
  const IoFault fault = AskHook(path_, IoDirection::Write, offset, data.size());
  if (fault.status != STATUS_SUCCESS) {
    if (fault.transfer != 0) file_.WriteAt(offset, data.first(std::min(fault.transfer, data.size())));
    return fault.status;
  }
  return MapWin32Error(file_.WriteAt(offset, data));
}

void ImageFile::StartWrite(uint64_t offset, std::span<const uint8_t> data) const {
  const IoFault fault = AskHook(path_, IoDirection::Write, offset, data.size());
  if (fault.status == STATUS_SUCCESS) {
    writes_.Start(file_, offset, data);
    return;
  }
  if (fault.transfer != 0) file_.WriteAt(offset, data.first(std::min(fault.transfer, data.size())));
  std::lock_guard<std::mutex> guard(faultMutex_);
  // Only the first hook fault since the last FinishWrites is kept. FinishWrites reports it ahead
  // of any queue error and then clears it.
  if (faultStatus_ == STATUS_SUCCESS) faultStatus_ = fault.status;
}

Status ImageFile::FinishWrites() const {
  const uint32_t error = writes_.Wait();
  std::lock_guard<std::mutex> guard(faultMutex_);
  const Status fault = std::exchange(faultStatus_, STATUS_SUCCESS);
  if (fault != STATUS_SUCCESS) return fault;
  return MapWin32Error(error);
}

Status ImageFile::StartWrite(platform::WriteQueue& queue, uint64_t offset, std::span<const uint8_t> data) const {
  const IoFault fault = AskHook(path_, IoDirection::Write, offset, data.size());
  if (fault.status == STATUS_SUCCESS) {
    queue.Start(file_, offset, data);
    return STATUS_SUCCESS;
  }
  if (fault.transfer != 0) file_.WriteAt(offset, data.first(std::min(fault.transfer, data.size())));
  // Unlike the shared-queue variant, the fault goes straight back to the caller.
  return fault.status;
}

Status ImageFile::FinishWrites(platform::WriteQueue& queue) const { return MapWin32Error(queue.Wait()); }

void ImageFile::ReadPieces(std::span<ReadPiece> pieces, platform::ReadQueue& queue,
                           const std::function<void(size_t)>& ready) const {
  for (size_t i = 0; i < pieces.size(); ++i) {
    ReadPiece& piece = pieces[i];
    const IoFault fault = AskHook(path_, IoDirection::Read, piece.offset, piece.data.size());
    if (fault.status == STATUS_SUCCESS) {
      queue.Start(file_, piece.offset, piece.data, i);
      continue;
    }
    // Faulted pieces are reported at once, from inside the start loop, before any queued piece
    // completes. Queued pieces carry their index as the tag, so each completion maps back to its
    // piece.
    if (fault.transfer != 0) file_.ReadAt(piece.offset, piece.data.first(std::min(fault.transfer, piece.data.size())));
    piece.bytes = 0;
    piece.status = fault.status;
    ready(i);
  }
  platform::ReadQueue::Done done;
  while (queue.Next(&done)) {
    ReadPiece& piece = pieces[done.tag];
    piece.bytes = done.bytes;
    piece.status = MapWin32Error(done.error);
    ready(done.tag);
  }
}

Status ImageFile::GetLength(uint64_t* length) const {
  return MapWin32Error(file_.Length(length));
}

Status ImageFile::SetLength(uint64_t length) const {
  // A length change counts as a zero-byte write at the new length, so a hook can fail it as a full
  // disk would.
  const IoFault fault = AskHook(path_, IoDirection::Write, length, 0);
  if (fault.status != STATUS_SUCCESS) return fault.status;
  return MapWin32Error(file_.SetLength(length));
}

}  // namespace quillet
