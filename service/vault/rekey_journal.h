// The journal of a vault password change, kept beside the image as "<image>.rekey" while the
// image is re-enciphered from the old key to the new one, so that a change cut short by a crash
// or a failing disk can be finished by the next open or change. The image format itself is
// unchanged; an image without a journal is never partly re-enciphered.
//
// Layout (all records 512 bytes, integers little-endian):
//   0      head: identifies the image, records its length, and holds for each of the two
//          passwords a key check (which one a candidate is) and the other password wrapped
//          under its key, so that either password recovers both.
//   512    chunk slot 0: a chunk record followed by room for 1 MiB of data
//   512 + (512 + 1 MiB)   chunk slot 1
// Chunk j (1, 2, ...) goes to slot j % 2 and holds the new ciphertext of one 1 MiB chunk of the
// image before it is written in place. The valid record with the highest sequence tells how far
// the work got: its chunk may be half written in the image, and is written again from the
// journal; everything before it is under the new key, everything after under the old one. A
// record of length 0 at the image's end says the image is wholly under the new key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common/status.h"
#include "platform/file.h"
#include "platform/random.h"
#include "service/vault/image_file.h"
#include "service/vault/vault_header.h"

namespace quillet {

inline constexpr char kRekeyJournalSuffix[] = ".rekey";
inline constexpr size_t kRekeyChunkSize = 1048576;

inline constexpr size_t kJournalRecordSize = 512;
inline constexpr char kJournalHeadMagic[4] = {'C', 'X', 'r', 'j'};
inline constexpr uint32_t kJournalVersion = 1;
inline constexpr size_t kJournalMagicOffset = 0;
inline constexpr size_t kJournalVersionOffset = 4;
inline constexpr size_t kJournalVaultIdOffset = 8;
inline constexpr size_t kJournalImageSaltOffset = 24;
inline constexpr size_t kJournalImageLengthOffset = 32;
inline constexpr size_t kJournalSaltOffset = 40;
inline constexpr size_t kJournalCheckOldOffset = 56;
inline constexpr size_t kJournalCheckNewOffset = 72;
inline constexpr size_t kJournalNewUnderOldOffset = 88;
inline constexpr size_t kJournalOldUnderNewOffset = 152;
inline constexpr size_t kJournalHeadCrcOffset = 216;  // CRC-32 of bytes 0..215
static_assert(kJournalImageSaltOffset == kJournalVaultIdOffset + 16);
static_assert(kJournalImageLengthOffset == kJournalImageSaltOffset + 8);
static_assert(kJournalSaltOffset == kJournalImageLengthOffset + 8);
static_assert(kJournalCheckOldOffset == kJournalSaltOffset + 16);
static_assert(kJournalCheckNewOffset == kJournalCheckOldOffset + 16);
static_assert(kJournalNewUnderOldOffset == kJournalCheckNewOffset + 16);
static_assert(kJournalOldUnderNewOffset == kJournalNewUnderOldOffset + 64);
static_assert(kJournalHeadCrcOffset == kJournalOldUnderNewOffset + 64);

inline constexpr char kJournalChunkMagic[4] = {'C', 'X', 'r', 'c'};
inline constexpr size_t kChunkLengthOffset = 4;    // u32
inline constexpr size_t kChunkSequenceOffset = 8;  // u64
inline constexpr size_t kChunkOffsetOffset = 16;   // u64, image file offset
inline constexpr size_t kChunkHashOffset = 24;     // SHA-256 of journal salt, bytes 0..23, data
inline constexpr size_t kChunkSlotSize = kJournalRecordSize + kRekeyChunkSize;
inline constexpr size_t kJournalLength = kJournalRecordSize + 2 * kChunkSlotSize;
static_assert(kChunkSequenceOffset == kChunkLengthOffset + 4 && kChunkHashOffset == kChunkOffsetOffset + 8);

std::string RekeyJournalPath(const std::string& imagePath);

struct RekeyJournalHead {
  platform::Guid vaultId;
  std::array<uint8_t, 8> imageSalt{};
  uint64_t imageLength = 0;
  std::array<uint8_t, 16> journalSalt{};
  std::array<uint8_t, 16> checkOld{};
  std::array<uint8_t, 16> checkNew{};
  std::array<uint8_t, 64> newUnderOld{};
  std::array<uint8_t, 64> oldUnderNew{};
};

// What a derived key says about itself in the journal: a check value, and a pad that wraps
// (XOR, its own inverse) a 64-byte password field.
std::array<uint8_t, 16> JournalKeyCheck(const DerivedKey& key, const std::array<uint8_t, 16>& salt);
void WrapPassword(const DerivedKey& key, const std::array<uint8_t, 16>& salt,
                  std::span<const uint8_t, 64> in, std::span<uint8_t, 64> out);

class RekeyJournal {
 public:
  enum class Found { None, Unusable, Usable };

  RekeyJournal() = default;
  RekeyJournal(const RekeyJournal&) = delete;
  RekeyJournal& operator=(const RekeyJournal&) = delete;

  // Writes a new journal at its full length and makes it durable, before the image is touched.
  Status Create(const ImageFile& image, const RekeyJournalHead& head);
  // Opens the journal beside an image, if there is one; Unusable when its head is damaged.
  Status Open(const std::string& imagePath, Found* found);
  // Closes the journal and deletes it.
  Status Remove();
  void Close() { file_.Close(); }

  const RekeyJournalHead& head() const { return head_; }
  // The last chunk written (sequence 0: none yet). After Open its data is in ChunkData().
  uint64_t LastSequence() const { return lastSequence_; }
  uint64_t LastOffset() const { return lastOffset_; }
  size_t LastLength() const { return lastLength_; }

  // Room for one chunk's data; WriteChunk writes its first `length` bytes.
  uint8_t* ChunkData() { return chunk_.data() + kJournalRecordSize; }
  Status WriteChunk(uint64_t sequence, uint64_t offset, size_t length);

 private:
  Status EnsureBuffer();

  ImageFile file_;
  std::string path_;
  RekeyJournalHead head_;
  platform::AlignedBuffer chunk_;
  uint64_t lastSequence_ = 0;
  uint64_t lastOffset_ = 0;
  size_t lastLength_ = 0;
};

}  // namespace quillet
