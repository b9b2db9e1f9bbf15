// A disk served as one file through FUSE: the file at `path` shows `size` bytes, and every read
// and write of it reaches a backend that answers it, now or later, from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace quillet::platform {

class FuseDisk;

// The answer to one transfer. Exactly one of Read, Written or Fail ends it; dropping it unanswered
// fails the transfer with an I/O error, so the program that made it never waits for ever.
class DiskCompletion {
 public:
  DiskCompletion() = default;
  DiskCompletion(FuseDisk* disk, void* request) : disk_(disk), request_(request) {}
  ~DiskCompletion();
  DiskCompletion(DiskCompletion&& other) noexcept;
  DiskCompletion& operator=(DiskCompletion&& other) noexcept;
  DiskCompletion(const DiskCompletion&) = delete;
  DiskCompletion& operator=(const DiskCompletion&) = delete;

  bool pending() const { return request_ != nullptr; }
  void Read(std::span<const uint8_t> data);
  void Written(size_t bytes);
  // The Win32 error becomes the errno the reading or writing program sees.
  void Fail(uint32_t win32Error);

 private:
  void Finish();
  FuseDisk* disk_ = nullptr;
  void* request_ = nullptr;
};

// What answers the disk's transfers. Both are called on the disk's serving threads with ranges
// that lie inside the disk; they may answer at once or hand the completion to another thread.
class DiskBackend {
 public:
  virtual ~DiskBackend() = default;
  virtual void ReadDisk(uint64_t offset, size_t length, DiskCompletion done) = 0;
  virtual void WriteDisk(uint64_t offset, std::span<const uint8_t> data, DiskCompletion done) = 0;
};

struct FuseDiskOptions {
  std::string path;  // where the disk appears; a regular file is created there if missing
  std::string name;  // the source name the mount table shows
  uint64_t size = 0;
  uint32_t uid = 0;  // owner and permission bits the disk shows and the kernel enforces
  uint32_t gid = 0;
  uint32_t mode = 0600;
  size_t maxWrite = 1 << 20;  // the largest single write handed to the backend
  size_t maxRead = 1 << 20;   // and read (the kernel splits larger ones into several)
  unsigned maxThreads = 8;
};

// A served disk. Serving needs the right to mount (root).
class FuseDisk {
 public:
  // Mounts the disk and starts its serving threads. Win32 error code.
  static uint32_t Serve(const FuseDiskOptions& options, DiskBackend* backend,
                        std::unique_ptr<FuseDisk>* out);
  ~FuseDisk();
  FuseDisk(const FuseDisk&) = delete;
  FuseDisk& operator=(const FuseDisk&) = delete;

  // Unmounts the disk (cutting off a user that still holds it open), waits until every
  // completion handed out has been answered, and removes the file created for it.
  void Stop();
  const FuseDiskOptions& options() const { return options_; }

  struct Session;  // the FUSE side, defined with the callbacks
  Session* session() const { return session_.get(); }

 private:
  friend class DiskCompletion;
  explicit FuseDisk(const FuseDiskOptions& options, DiskBackend* backend);
  std::unique_ptr<Session> session_;
  FuseDiskOptions options_;
};

}  // namespace quillet::platform
