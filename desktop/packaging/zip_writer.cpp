/*
 * Builds a zip archive on a ZipSink one record at a time. Add reads a file's metadata into an
 * Entry, then AddFolder or AddFile writes its local header and data at the sink's current
 * position. Afterwards AddFile either patches the CRC and sizes into that header or, when
 * encrypting, appends a data descriptor. Each finished Entry is kept in entries_, and Close turns
 * them into the central directory and end record. A failure after bytes reach the sink sets
 * broken_, and Add and Close then refuse to continue.
 */
#include "desktop/packaging/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <optional>

#include "common/byte_order.h"
#include "desktop/packaging/zip_cipher.h"
#include "desktop/packaging/zip_error.h"
#include "desktop/packaging/zip_records.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/file_info.h"
#include "platform/local_time.h"
#include "platform/random.h"

namespace quillet {
namespace {

namespace zr = zip_records;

struct DosDateTime {
  uint16_t time = 0;
  uint16_t date = 0;
};

// DOS stamps cover 1980..2107 in two-second steps; times outside are pinned to the ends.
DosDateTime ToDos(int64_t unixSeconds) {
  // Time packs the hour in bits 11-15, the minute in 5-10 and the halved seconds in 0-4, with a
  // leap second 60 clamped first; 14:30:45 gives (14<<11)|(30<<5)|22 = 29654. Date packs years
  // since 1980 in bits 9-15, the month in 5-8 and the day in 0-4.
  const platform::LocalDateTime t = platform::ToLocalDateTime(unixSeconds);
  // Earliest stamp: year offset 0, month 1, day 1, time 0.
  if (t.year < 1980) return {0, uint16_t((0 << 9) | (1 << 5) | 1)};
  // Latest stamp: year offset 127, month 12, day 31, 23:59:58 (29 two-second steps).
  if (t.year > 2107) return {uint16_t((23 << 11) | (59 << 5) | 29), uint16_t((127 << 9) | (12 << 5) | 31)};
  return {uint16_t((t.hour << 11) | (t.minute << 5) | (std::min(t.second, 59) / 2)),
          uint16_t(((t.year - 1980) << 9) | (t.month << 5) | t.day)};
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

class Deflater {
 public:
  explicit Deflater(int level) {
    // Negative window bits make zlib write raw deflate data with no zlib header or checksum, the
    // form zip entries carry; 8 is the memory level.
    if (deflateInit2(&stream_, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw ZipError(platform::ERROR_NOT_ENOUGH_MEMORY, "cannot start compression");
    }
  }
  ~Deflater() { deflateEnd(&stream_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Compresses `in` (the last piece when `finish`) and hands every full or final output
  // buffer to `emit`.
  template <class Emit>
  void Run(std::span<const uint8_t> in, bool finish, std::vector<uint8_t>& out, Emit&& emit) {
    // zlib's input pointer is non-const, but zlib only reads through it.
    stream_.next_in = const_cast<Bytef*>(in.data());
    stream_.avail_in = uInt(in.size());
    for (;;) {
      stream_.next_out = out.data();
      stream_.avail_out = uInt(out.size());
      const int rc = deflate(&stream_, finish ? Z_FINISH : Z_NO_FLUSH);
      if (rc == Z_STREAM_ERROR) throw ZipError(platform::ERROR_INTERNAL_ERROR, "compression failed");
      const size_t produced = out.size() - stream_.avail_out;
      if (produced > 0) emit(std::span<uint8_t>(out.data(), produced));
      // When finishing, this loops until zlib reports the stream end. Otherwise it stops once all
      // input is taken and the output chunk was not filled, because a full chunk may mean more
      // output is waiting.
      if (finish ? rc == Z_STREAM_END : (stream_.avail_in == 0 && stream_.avail_out != 0)) break;
    }
  }

 private:
  z_stream stream_{};
};

}  // namespace

ZipWriter::ZipWriter(std::unique_ptr<ZipSink> sink) : sink_(std::move(sink)) {}

ZipWriter::~ZipWriter() = default;

// Every byte must lie in 1..127; an empty password passes because all_of holds on an empty range.
bool ZipWriter::PasswordUsable(std::string_view password) {
  return std::all_of(password.begin(), password.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 1 && b <= 127;
  });
}

bool ZipWriter::SetPassword(std::string_view password) {
  const bool usable = PasswordUsable(password);
  // An unusable password also clears any earlier one, so Encrypting turns false instead of keeping
  // a stale password.
  password_ = usable ? std::string(password) : std::string();
  return usable;
}

void ZipWriter::CheckUsable() const {
  if (closed_) throw ZipError(platform::ERROR_INVALID_HANDLE, "the archive is closed");
  if (broken_) throw ZipError(platform::ERROR_INVALID_HANDLE, "the archive could not be written");
  // A new entry is refused once 0xFFFF are kept, since the end record counts entries in 16 bits.
  if (entries_.size() >= zr::kMaxEntries) {
    throw ZipError(platform::ERROR_INVALID_PARAMETER, "too many entries for a zip archive");
  }
}

void ZipWriter::Add(const std::string& path, const std::string& entryName, int level,
                    size_t bufferSize) {
  CheckUsable();
  platform::FileInfo info;
  if (const uint32_t error = platform::QueryFileInfo(path, true, &info); error != platform::ERROR_SUCCESS) {
    throw ZipError(error, "cannot read " + path + ": " + platform::Win32ErrorText(error));
  }
  Entry entry;
  entry.name = entryName;
  // The Unix mode fills the high 16 bits and only the low byte of the platform attributes is kept.
  entry.attributes = (info.unixMode << 16) | (info.attributes & 0xFF);
  const DosDateTime stamp = ToDos(info.modifiedUnixSeconds);
  entry.time = stamp.time;
  entry.date = stamp.date;
  // Names are UTF-8, as file names are on this system; non-ASCII names carry the flag that
  // tells readers so.
  if (!IsAscii(entryName)) entry.flags |= zr::kFlagUtf8Name;
  if (entry.name.size() > 0xFFFF) {
    throw ZipError(platform::ERROR_FILENAME_EXCED_RANGE, "name too long for a zip archive: " + path);
  }
  if (info.kind == platform::FileKind::Directory) {
    // Folder entries end in a slash, so one is added when missing; an empty name becomes a lone
    // slash.
    if (entry.name.empty() || entry.name.back() != '/') entry.name += '/';
    AddFolder(std::move(entry));
  } else if (info.kind == platform::FileKind::File) {
    // A zero buffer size is raised to 1 so that the read loop always advances.
    AddFile(std::move(entry), path, level, std::max<size_t>(bufferSize, 1));
  } else {
    throw ZipError(platform::ERROR_INVALID_PARAMETER, "neither file nor folder: " + path);
  }
}

void ZipWriter::WriteLocalHeader(const Entry& entry) {
  namespace lh = zr::local_header;
  // The vector is zero-filled, so any field not stored below stays zero, including the CRC and
  // sizes in the data-descriptor case.
  std::vector<uint8_t> header(lh::kFixedSize + entry.name.size());
  uint8_t* h = header.data();
  StoreLe32(h + lh::kSignatureOffset, lh::kSignature);
  StoreLe16(h + lh::kVersionNeeded, entry.versionNeeded);
  StoreLe16(h + lh::kFlags, entry.flags);
  StoreLe16(h + lh::kMethod, entry.method);
  StoreLe16(h + lh::kTime, entry.time);
  StoreLe16(h + lh::kDate, entry.date);
  // With a data descriptor the CRC and sizes stay zero here.
  if ((entry.flags & zr::kFlagDataDescriptor) == 0) {
    StoreLe32(h + lh::kCrc, entry.crc);
    StoreLe32(h + lh::kCompressedSize, uint32_t(entry.compressedSize));
    StoreLe32(h + lh::kSize, uint32_t(entry.size));
  }
  StoreLe16(h + lh::kNameLength, uint16_t(entry.name.size()));
  StoreLe16(h + lh::kExtraLength, 0);
  std::copy(entry.name.begin(), entry.name.end(), h + lh::kFixedSize);
  sink_->Write(header);
}

void ZipWriter::AddFolder(Entry entry) {
  // Folders carry no data: they are stored at version 1.0 with CRC and sizes left at zero and no
  // descriptor, so the header is complete as written.
  entry.versionNeeded = zr::kVersion10;
  entry.method = zr::kMethodStored;
  try {
    entry.headerOffset = sink_->Position();
    // The offset must fit the 32-bit field that Close writes into the central directory.
    if (entry.headerOffset >= zr::kMaxField) {
      throw ZipError(platform::ERROR_INVALID_PARAMETER, "archive too large for the zip format");
    }
    WriteLocalHeader(entry);
  } catch (...) {
    broken_ = true;
    throw;
  }
  entries_.push_back(std::move(entry));
}

void ZipWriter::AddFile(Entry entry, const std::string& path, int level, size_t bufferSize) {
  platform::File file;
  uint64_t size = 0;
  uint32_t error = file.Open(path, platform::Disposition::OpenExisting,
                             {.write = false, .exclusive = false, .unbuffered = false});
  if (error == platform::ERROR_SUCCESS) error = file.Length(&size);
  if (error != platform::ERROR_SUCCESS) {
    throw ZipError(error, "cannot read " + path + ": " + platform::Win32ErrorText(error));
  }
  if (size >= zr::kMaxField) {
    throw ZipError(platform::ERROR_INVALID_PARAMETER, "file too large for the zip format: " + path);
  }
  // Empty files carry no data to protect and get no encryption header; 1 to 4 bytes are stored,
  // since deflate would only make them longer.
  const bool encrypt = Encrypting() && size > 0;
  const bool deflate = size > 4;
  entry.method = deflate ? zr::kMethodDeflate : zr::kMethodStored;
  entry.versionNeeded = (deflate || encrypt) ? zr::kVersion20 : zr::kVersion10;
  // Bit 2 is set on every deflated entry, whatever the level.
  if (deflate) entry.flags |= zr::kFlagFastDeflate;
  // An encrypted entry keeps zeros in its local header and gets a descriptor after its data, which
  // matches the time-based check bytes written below.
  if (encrypt) entry.flags |= zr::kFlagEncrypted | zr::kFlagDataDescriptor;
  entry.size = size;

  try {
    entry.headerOffset = sink_->Position();
    if (entry.headerOffset >= zr::kMaxField) {
      throw ZipError(platform::ERROR_INVALID_PARAMETER, "archive too large for the zip format");
    }
    WriteLocalHeader(entry);

    std::optional<ZipCipher> cipher;
    uint64_t compressed = 0;
    // Every byte after the local header goes through emit, so compressed counts the encryption
    // header too; a 3-byte encrypted file gives 12 + 3 = 15.
    const auto emit = [&](std::span<uint8_t> piece) {
      if (cipher) cipher->Encrypt(piece);
      sink_->Write(piece);
      compressed += piece.size();
    };
    if (encrypt) {
      cipher.emplace(password_);
      // Ten random bytes, then the time stamp that readers check the password against (the
      // CRC is not known yet when the header is written).
      uint8_t header[zr::kEncryptionHeaderSize];
      platform::FillRandom(std::span(header, 10));
      header[10] = uint8_t(entry.time);
      header[11] = uint8_t(entry.time >> 8);
      emit(header);
    }

    std::vector<uint8_t> in(bufferSize);
    std::vector<uint8_t> out(bufferSize);
    std::optional<Deflater> deflater;
    if (deflate) deflater.emplace(level);
    uLong crc = crc32(0, nullptr, 0);
    uint64_t done = 0;
    // With the default 65536-byte buffer, a 150000-byte file is read as 65536, 65536 and 18928
    // bytes, and the third chunk is marked last. An empty file skips the loop and keeps crc32's
    // initial value.
    while (done < size) {
      const size_t n = size_t(std::min<uint64_t>(in.size(), size - done));
      if (n > 0) {
        error = file.ReadAt(done, std::span(in.data(), n));
        if (error != platform::ERROR_SUCCESS) {
          throw ZipError(error, "cannot read " + path + ": " + platform::Win32ErrorText(error));
        }
        crc = crc32(crc, in.data(), uInt(n));
      }
      done += n;
      const bool last = done == size;
      if (deflate) {
        deflater->Run(std::span(in.data(), n), last, out, emit);
        // The final Run already emitted the end of the stream, so the loop ends without another
        // read.
        if (last) break;
      } else {
        emit(std::span(in.data(), n));
      }
    }
    entry.crc = uint32_t(crc);
    entry.compressedSize = compressed;
    // This check runs after the data is written, so the catch below marks the archive broken.
    if (compressed >= zr::kMaxField) {
      throw ZipError(platform::ERROR_INVALID_PARAMETER, "file too large for the zip format: " + path);
    }

    // Without a descriptor, the local header's CRC, compressed size and size fields are adjacent,
    // so a single 12-byte patch covers all three.
    if (entry.flags & zr::kFlagDataDescriptor) {
      namespace dd = zr::data_descriptor;
      uint8_t descriptor[dd::kFixedSize];
      StoreLe32(descriptor + dd::kSignatureOffset, dd::kSignature);
      StoreLe32(descriptor + dd::kCrc, entry.crc);
      StoreLe32(descriptor + dd::kCompressedSize, uint32_t(entry.compressedSize));
      StoreLe32(descriptor + dd::kSize, uint32_t(entry.size));
      sink_->Write(descriptor);
    } else {
      namespace lh = zr::local_header;
      uint8_t fields[12];
      StoreLe32(fields, entry.crc);
      StoreLe32(fields + 4, uint32_t(entry.compressedSize));
      StoreLe32(fields + 8, uint32_t(entry.size));
      static_assert(lh::kCompressedSize == lh::kCrc + 4 && lh::kSize == lh::kCrc + 8);
      sink_->WriteAt(entry.headerOffset + lh::kCrc, fields);
    }
  } catch (...) {
    // Part of the entry is in the archive already; nothing can follow it.
    broken_ = true;
    throw;
  }
  // Only a fully written entry is kept for the central directory.
  entries_.push_back(std::move(entry));
}

void ZipWriter::Close() {
  if (closed_) return;
  if (broken_) throw ZipError(platform::ERROR_INVALID_HANDLE, "the archive could not be written");
  namespace ch = zr::central_header;
  namespace er = zr::end_record;
  try {
    // The directory starts right after the last entry, and its size is whatever gets written
    // between here and the end record.
    const uint64_t directoryOffset = sink_->Position();
    for (const Entry& e : entries_) {
      // The record is zero-filled, so the extra and comment lengths, the disk start and the
      // internal attributes are all zero.
      std::vector<uint8_t> record(ch::kFixedSize + e.name.size());
      uint8_t* r = record.data();
      StoreLe32(r + ch::kSignatureOffset, ch::kSignature);
      StoreLe16(r + ch::kVersionMadeBy, zr::kVersionMadeBy);
      StoreLe16(r + ch::kVersionNeeded, e.versionNeeded);
      StoreLe16(r + ch::kFlags, e.flags);
      StoreLe16(r + ch::kMethod, e.method);
      StoreLe16(r + ch::kTime, e.time);
      StoreLe16(r + ch::kDate, e.date);
      StoreLe32(r + ch::kCrc, e.crc);
      StoreLe32(r + ch::kCompressedSize, uint32_t(e.compressedSize));
      StoreLe32(r + ch::kSize, uint32_t(e.size));
      StoreLe16(r + ch::kNameLength, uint16_t(e.name.size()));
      StoreLe32(r + ch::kExternalAttributes, e.attributes);
      StoreLe32(r + ch::kLocalHeaderOffset, uint32_t(e.headerOffset));
      std::copy(e.name.begin(), e.name.end(), r + ch::kFixedSize);
      sink_->Write(record);
    }
    const uint64_t directorySize = sink_->Position() - directoryOffset;
    if (directoryOffset >= zr::kMaxField || directorySize >= zr::kMaxField) {
      throw ZipError(platform::ERROR_INVALID_PARAMETER, "archive too large for the zip format");
    }
    uint8_t end[er::kFixedSize] = {};
    StoreLe32(end + er::kSignatureOffset, er::kSignature);
    // Disk numbers stay zero, and the entries on this disk equal the total, which CheckUsable kept
    // within 16 bits.
    StoreLe16(end + er::kEntriesOnDisk, uint16_t(entries_.size()));
    StoreLe16(end + er::kEntries, uint16_t(entries_.size()));
    StoreLe32(end + er::kDirectorySize, uint32_t(directorySize));
    StoreLe32(end + er::kDirectoryOffset, uint32_t(directoryOffset));
    sink_->Write(end);
    sink_->Finish();
  } catch (...) {
    broken_ = true;
    throw;
  }
  // closed_ is set only on success; after a failed Close, broken_ makes the next call throw.
  closed_ = true;
}

}  // namespace quillet
