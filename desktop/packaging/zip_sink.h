// Where the zip layer writes an archive: a file, or a growing buffer in memory (ZipBuffer).
// Writes go to the end; WriteAt patches bytes already written, for headers completed afterwards.
// Failures raise ZipError.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/file.h"

namespace quillet {

class ZipSink {
 public:
  virtual ~ZipSink() = default;
  virtual void Write(std::span<const uint8_t> data) = 0;
  virtual void WriteAt(uint64_t offset, std::span<const uint8_t> data) = 0;
  virtual uint64_t Position() const = 0;
  // Makes everything written durable; the sink takes no more writes afterwards.
  virtual void Finish() = 0;
};

// A file held in memory.
class ZipBuffer {
 public:
  void WriteAt(uint64_t offset, std::span<const uint8_t> data);
  uint64_t size() const { return bytes_.size(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t> TakeBytes() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

class ZipMemorySink : public ZipSink {
 public:
  explicit ZipMemorySink(ZipBuffer* buffer) : buffer_(buffer) {}
  void Write(std::span<const uint8_t> data) override;
  void WriteAt(uint64_t offset, std::span<const uint8_t> data) override;
  uint64_t Position() const override { return buffer_->size(); }
  void Finish() override {}

 private:
  ZipBuffer* buffer_;
};

// Creates (or truncates) the file; writes pass through a buffer of its own.
class ZipFileSink : public ZipSink {
 public:
  explicit ZipFileSink(const std::string& path);
  void Write(std::span<const uint8_t> data) override;
  void WriteAt(uint64_t offset, std::span<const uint8_t> data) override;
  uint64_t Position() const override { return written_ + pending_.size(); }
  void Finish() override;

 private:
  void Drain();

  std::string path_;
  platform::File file_;
  uint64_t written_ = 0;
  std::vector<uint8_t> pending_;
};

}  // namespace quillet
