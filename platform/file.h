// Files as the system uses them: image files and the password database opened unbuffered and
// write-through with no sharing, plus the few whole-file operations the programs need.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quillet::platform {

namespace detail {
class AioContext;  // submits transfers of a File asynchronously (io_queue.h)
}

inline constexpr size_t kDirectIoAlignment = 4096;

// A heap buffer aligned for unbuffered transfers.
class AlignedBuffer {
 public:
  AlignedBuffer() = default;
  explicit AlignedBuffer(size_t size);  // zero-filled; empty on allocation failure
  uint8_t* data() { return data_.get(); }
  const uint8_t* data() const { return data_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<uint8_t> span() { return {data(), size_}; }

 private:
  struct Free {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t, Free> data_;
  size_t size_ = 0;
};

// CreateNew fails with ERROR_FILE_EXISTS (80) where anything, a symbolic link included, has the
// name already; CreateAlways truncates an existing file.
enum class Disposition { CreateAlways, CreateNew, OpenExisting };

struct OpenOptions {
  bool write = true;
  bool exclusive = true;   // "no sharing": a second exclusive open fails with 32
  bool unbuffered = true;  // O_DIRECT|O_DSYNC, O_DSYNC alone where O_DIRECT is refused
  // A symbolic link as the last component is refused (ERROR_ACCESS_DENIED); always so for the
  // dispositions that create or truncate.
  bool noFollow = false;
  uint32_t mode = 0600;    // permission bits of a file the open creates
};

// An open file. Every call returns a Win32 error code (0 on success).
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  uint32_t Open(const std::string& path, Disposition disposition, OpenOptions options = {});
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  bool IsDirect() const { return direct_; }

  // Transfers all of the range or fails; a read past the end yields ERROR_HANDLE_EOF.
  uint32_t ReadAt(uint64_t offset, std::span<uint8_t> data) const;
  uint32_t WriteAt(uint64_t offset, std::span<const uint8_t> data) const;
  uint32_t Length(uint64_t* length) const;
  uint32_t SetLength(uint64_t length) const;
  uint32_t Flush() const;
  // Sets the permission bits of the open file (not of whatever its name points at later).
  uint32_t SetMode(uint32_t mode) const;
  // The permission bits and owner of the open file.
  uint32_t Mode(uint32_t* mode, uint32_t* owner = nullptr) const;

 private:
  friend class detail::AioContext;
  int BufferedFd() const;

  int fd_ = -1;
  // Opened on demand for transfers O_DIRECT cannot take; threads may race to open it.
  mutable std::atomic<int> bufferedFd_ = -1;
  bool direct_ = false;
  std::string path_;
  bool write_ = false;
};

// Whole-file helpers; all return Win32 error codes.
uint32_t ReadWholeFile(const std::string& path, std::vector<uint8_t>* contents);
// Writes to a temporary name beside the file, syncs, and renames it into place.
uint32_t WriteWholeFile(const std::string& path, std::span<const uint8_t> contents);
// Replaces the destination: copies beside it, then renames into place.
uint32_t CopyFile(const std::string& from, const std::string& to);
uint32_t DeleteFile(const std::string& path);
uint32_t RenameFile(const std::string& from, const std::string& to);
uint32_t CreateDirectories(const std::string& path);
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Free bytes on the file system of the path's nearest existing ancestor.
uint32_t FreeSpace(const std::string& path, uint64_t* bytes);

}  // namespace quillet::platform
