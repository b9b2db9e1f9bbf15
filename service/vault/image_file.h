// The image file: unbuffered, write-through transfers at 64-bit offsets, opened without sharing.
// The password database and the password-change journal are opened the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>

#include "common/status.h"
#include "platform/file.h"
#include "platform/io_queue.h"

namespace quillet {

enum class IoDirection { Read, Write };

// What a fault hook decides for one transfer: move the first `transfer` bytes, then fail with
// `status` (STATUS_SUCCESS lets the transfer run normally). Tests use it to stand for a full disk,
// a failing device or a crash part-way through a write.
struct IoFault {
  size_t transfer = 0;
  Status status = STATUS_SUCCESS;
};
using IoFaultHook =
    std::function<IoFault(const std::string& path, IoDirection direction, uint64_t offset, size_t length)>;

// One piece of a read that runs beside others (ReadPieces): where, into what, and what came of it.
struct ReadPiece {
  uint64_t offset = 0;
  std::span<uint8_t> data;
  size_t bytes = 0;  // fewer than asked only where the file ended
  Status status = STATUS_SUCCESS;
};

class ImageFile {
 public:
  ImageFile() = default;
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // CREATE_ALWAYS: replaces a file of that name (unless another open holds it). Never follows a
  // symbolic link; a new file is mode 0600.
  Status Create(const std::string& path);
  // CREATE_NEW: fails with STATUS_OBJECT_NAME_COLLISION where anything has the name already.
  Status CreateNew(const std::string& path);
  // OPEN_EXISTING; with `noFollow` a symbolic link at the name is refused.
  Status Open(const std::string& path, bool noFollow = false);
  void Close();
  // Takes away every permission of group and others from the open file.
  Status RestrictToOwner() const;
  // The open file's permission bits.
  Status SetMode(uint32_t mode) const { return MapWin32Error(file_.SetMode(mode)); }
  Status GetMode(uint32_t* mode) const { return MapWin32Error(file_.Mode(mode)); }
  bool IsOpen() const { return file_.IsOpen(); }
  const std::string& path() const { return path_; }

  // Reads what the file holds of the range; a range running past the end is no error and
  // reports the bytes that were there.
  Status ReadAt(uint64_t offset, std::span<uint8_t> data, size_t* bytesRead) const;
  // Writes all of the range or fails with the mapped error.
  Status WriteAt(uint64_t offset, std::span<const uint8_t> data) const;
  // A write that runs while the caller goes on (several threads may start them); FinishWrites
  // waits for every started one and reports a failure if any had one. The bytes stay untouched
  // until then.
  void StartWrite(uint64_t offset, std::span<const uint8_t> data) const;
  Status FinishWrites() const;
  // The same on a queue of the caller's own, for a thread whose writes must not be waited for by
  // FinishWrites. A failure the test hook makes is returned at once.
  Status StartWrite(platform::WriteQueue& queue, uint64_t offset, std::span<const uint8_t> data) const;
  Status FinishWrites(platform::WriteQueue& queue) const;
  // Reads every piece, all of them started at once on `queue` (one thread's own); `ready(i)`
  // runs on this thread as piece i arrives, in whatever order they do.
  void ReadPieces(std::span<ReadPiece> pieces, platform::ReadQueue& queue,
                  const std::function<void(size_t)>& ready) const;
  Status GetLength(uint64_t* length) const;
  Status SetLength(uint64_t length) const;

  // For tests: consulted before every transfer of every ImageFile in the process. An empty
  // function removes the hook.
  static void SetFaultHook(IoFaultHook hook);

 private:
  platform::File file_;
  std::string path_;
  mutable platform::WriteQueue writes_;
  mutable std::mutex faultMutex_;
  mutable Status faultStatus_ = STATUS_SUCCESS;  // what the test hook made a started write fail with
};

}  // namespace quillet
