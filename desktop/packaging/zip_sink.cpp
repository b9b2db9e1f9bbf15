/*
 * Implements the two ZipSink targets and the in-memory ZipBuffer behind one of them. The memory
 * sink appends by writing at the buffer's current size, so appends and patches share one growth
 * path. The file sink gathers appends in a pending buffer of up to 64 KiB and counts the bytes
 * that have reached the file. Position is that count plus what is pending, and WriteAt and Finish
 * drain the pending bytes first.
 */
#include "desktop/packaging/zip_sink.h"

#include <algorithm>
#include <new>

#include "desktop/packaging/zip_error.h"
#include "platform/error.h"

namespace quillet {
namespace {

constexpr size_t kFileBuffer = 1 << 16;

}  // namespace

void ZipBuffer::WriteAt(uint64_t offset, std::span<const uint8_t> data) {
  try {
    // The buffer grows to cover the write, and any gap between the old end and offset is
    // zero-filled by resize; a failed allocation becomes a ZipError.
    if (offset + data.size() > bytes_.size()) bytes_.resize(size_t(offset + data.size()));
  } catch (const std::bad_alloc&) {
    throw ZipError(platform::ERROR_NOT_ENOUGH_MEMORY, "the archive does not fit in memory");
  }
  std::copy(data.begin(), data.end(), bytes_.begin() + ptrdiff_t(offset));
}

void ZipMemorySink::Write(std::span<const uint8_t> data) { buffer_->WriteAt(buffer_->size(), data); }

void ZipMemorySink::WriteAt(uint64_t offset, std::span<const uint8_t> data) {
  buffer_->WriteAt(offset, data);
}

ZipFileSink::ZipFileSink(const std::string& path) : path_(path) {
  const uint32_t error = file_.Open(path, platform::Disposition::CreateAlways,
                                    {.write = true, .exclusive = true, .unbuffered = false});
  if (error != platform::ERROR_SUCCESS) {
    throw ZipError(error, "cannot create " + path + ": " + platform::Win32ErrorText(error));
  }
  pending_.reserve(kFileBuffer);
}

void ZipFileSink::Drain() {
  if (pending_.empty()) return;
  const uint32_t error = file_.WriteAt(written_, pending_);
  if (error != platform::ERROR_SUCCESS) {
    throw ZipError(error, "cannot write " + path_ + ": " + platform::Win32ErrorText(error));
  }
  written_ += pending_.size();
  pending_.clear();
}

void ZipFileSink::Write(std::span<const uint8_t> data) {
  // Example: 60000 bytes pending plus a 10000-byte write is more than 65536, so the pending bytes
  // go to the file before the new ones are queued.
  if (pending_.size() + data.size() > kFileBuffer) Drain();
  if (data.size() >= kFileBuffer) {
    pending_.assign(data.begin(), data.end());
    Drain();
    return;
  }
  pending_.insert(pending_.end(), data.begin(), data.end());
}

void ZipFileSink::WriteAt(uint64_t offset, std::span<const uint8_t> data) {
  // Pending bytes go out first: the patch may target them, and a later drain would otherwise
  // overwrite it.
  Drain();
  const uint32_t error = file_.WriteAt(offset, data);
  if (error != platform::ERROR_SUCCESS) {
    throw ZipError(error, "cannot write " + path_ + ": " + platform::Win32ErrorText(error));
  }
}

void ZipFileSink::Finish() {
  Drain();
  const uint32_t error = file_.Flush();
  // The file is closed even when the flush fails, and only then is the error raised.
  file_.Close();
  if (error != platform::ERROR_SUCCESS) {
    throw ZipError(error, "cannot write " + path_ + ": " + platform::Win32ErrorText(error));
  }
}

}  // namespace quillet
