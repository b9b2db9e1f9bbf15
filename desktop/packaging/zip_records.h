// The fixed parts of the zip records this layer writes (single-volume layout, no zip64).
// All fields little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillet::zip_records {

namespace local_header {
inline constexpr uint32_t kSignature = 0x04034B50;
inline constexpr size_t kSignatureOffset = 0;
inline constexpr size_t kVersionNeeded = 4;
inline constexpr size_t kFlags = 6;
inline constexpr size_t kMethod = 8;
inline constexpr size_t kTime = 10;
inline constexpr size_t kDate = 12;
inline constexpr size_t kCrc = 14;
inline constexpr size_t kCompressedSize = 18;
inline constexpr size_t kSize = 22;
inline constexpr size_t kNameLength = 26;
inline constexpr size_t kExtraLength = 28;
inline constexpr size_t kFixedSize = 30;
static_assert(kExtraLength + 2 == kFixedSize);
}  // namespace local_header

namespace data_descriptor {
inline constexpr uint32_t kSignature = 0x08074B50;
inline constexpr size_t kSignatureOffset = 0;
inline constexpr size_t kCrc = 4;
inline constexpr size_t kCompressedSize = 8;
inline constexpr size_t kSize = 12;
inline constexpr size_t kFixedSize = 16;
static_assert(kSize + 4 == kFixedSize);
}  // namespace data_descriptor

namespace central_header {
inline constexpr uint32_t kSignature = 0x02014B50;
inline constexpr size_t kSignatureOffset = 0;
inline constexpr size_t kVersionMadeBy = 4;
inline constexpr size_t kVersionNeeded = 6;
inline constexpr size_t kFlags = 8;
inline constexpr size_t kMethod = 10;
inline constexpr size_t kTime = 12;
inline constexpr size_t kDate = 14;
inline constexpr size_t kCrc = 16;
inline constexpr size_t kCompressedSize = 20;
inline constexpr size_t kSize = 24;
inline constexpr size_t kNameLength = 28;
inline constexpr size_t kExtraLength = 30;
inline constexpr size_t kCommentLength = 32;
inline constexpr size_t kDiskStart = 34;
inline constexpr size_t kInternalAttributes = 36;
inline constexpr size_t kExternalAttributes = 38;
inline constexpr size_t kLocalHeaderOffset = 42;
inline constexpr size_t kFixedSize = 46;
static_assert(kLocalHeaderOffset + 4 == kFixedSize);
}  // namespace central_header

namespace end_record {
inline constexpr uint32_t kSignature = 0x06054B50;
inline constexpr size_t kSignatureOffset = 0;
inline constexpr size_t kDisk = 4;
inline constexpr size_t kDirectoryDisk = 6;
inline constexpr size_t kEntriesOnDisk = 8;
inline constexpr size_t kEntries = 10;
inline constexpr size_t kDirectorySize = 12;
inline constexpr size_t kDirectoryOffset = 16;
inline constexpr size_t kCommentLength = 20;
inline constexpr size_t kFixedSize = 22;
static_assert(kCommentLength + 2 == kFixedSize);
}  // namespace end_record

// General-purpose flag bits.
inline constexpr uint16_t kFlagEncrypted = 1 << 0;
inline constexpr uint16_t kFlagFastDeflate = 1 << 2;
inline constexpr uint16_t kFlagDataDescriptor = 1 << 3;
inline constexpr uint16_t kFlagUtf8Name = 1 << 11;

inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodDeflate = 8;

inline constexpr uint16_t kVersion10 = 10;
inline constexpr uint16_t kVersion20 = 20;
// "Made by" 2.0 on host 3 (Unix): readers then take names as they stand, without the code-page
// conversion they apply to archives from MS-DOS hosts, and restore permissions from the high
// half of the external attributes. The low byte keeps the file attributes.
inline constexpr uint16_t kVersionMadeBy = (3 << 8) | 20;

inline constexpr size_t kEncryptionHeaderSize = 12;

// The largest size and offset the records without zip64 can carry, and the most entries.
inline constexpr uint64_t kMaxField = 0xFFFFFFFFull;
inline constexpr size_t kMaxEntries = 0xFFFF;

}  // namespace quillet::zip_records
