// ZipWriter: writes a new single-volume zip archive, entry by entry, to a ZipSink: files
// (stored or deflated with zlib, optionally with traditional encryption) and folder entries,
// then the central directory on Close. Failures raise ZipError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/packaging/zip_sink.h"

namespace quillet {

inline constexpr int kZipDefaultLevel = 2;
inline constexpr size_t kZipDefaultBuffer = 65536;

class ZipWriter {
 public:
  explicit ZipWriter(std::unique_ptr<ZipSink> sink);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Whether SetPassword takes `password`: every byte lies in 1..127. Empty passwords are taken
  // and mean no encryption.
  static bool PasswordUsable(std::string_view password);
  // Sets the 8-bit password for the entries added afterwards. It is taken only when
  // PasswordUsable; otherwise any password is forgotten and false returned.
  bool SetPassword(std::string_view password);
  bool Encrypting() const { return !password_.empty(); }

  // Adds the file or folder at `path` under `entryName` (a folder's contents are not added).
  // A ZipError about the item itself (missing, unreadable, too large) leaves the archive as it
  // was, so further items can follow; after a ZipError from the sink the archive is Broken().
  void Add(const std::string& path, const std::string& entryName, int level = kZipDefaultLevel,
           size_t bufferSize = kZipDefaultBuffer);

  // Writes the central directory and the end record, and finishes the sink.
  void Close();
  bool Broken() const { return broken_; }

 private:
  struct Entry {
    std::string name;
    uint16_t versionNeeded = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t crc = 0;
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    uint32_t attributes = 0;
    uint64_t headerOffset = 0;
  };

  void AddFolder(Entry entry);
  void AddFile(Entry entry, const std::string& path, int level, size_t bufferSize);
  void WriteLocalHeader(const Entry& entry);
  void CheckUsable() const;

  std::unique_ptr<ZipSink> sink_;
  std::string password_;
  std::vector<Entry> entries_;
  bool closed_ = false;
  bool broken_ = false;
};

}  // namespace quillet
