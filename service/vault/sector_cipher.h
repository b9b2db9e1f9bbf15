// Enciphers and deciphers the image's 512-byte sectors, each with an IV made from its position
// in the file, and moves them through the ImageFile.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/driver_protocol.h"
#include "common/method_info.h"
#include "common/status.h"
#include "platform/file.h"
#include "service/vault/image_file.h"
#include "service/vault/lane_worker.h"

namespace quillet {

// Not safe for concurrent use: the block map calls it under its lock, and the image operations
// while the volume is not yet shared.
class SectorCipher {
 public:
  explicit SectorCipher(const ImageFile& file) : file_(file) {}
  SectorCipher(const SectorCipher&) = delete;
  SectorCipher& operator=(const SectorCipher&) = delete;

  const ImageFile& Image() const { return file_; }

  // The two pointers are always replaced (they point into the volume, which owns the bytes);
  // the other four values only when non-zero.
  void Configure(const uint8_t* ivBase, const uint8_t* key, uint32_t ivLength, uint32_t keyLength,
                 CxCipherFn encrypt, CxCipherFn decrypt);

  // The IV of sector `sector` (file offset / 512): the first ivLength bytes of the base, with
  // the sector number's low and high halves XORed in at bytes 0..3 and 4..7, and again at 8..11
  // and 12..15 when the IV is longer than 8 bytes.
  static void MakeSectorIv(const uint8_t* ivBase, uint32_t ivLength, uint64_t sector,
                           uint8_t iv[kMaxMethodIvLength]);

  // Pure transforms of whole sectors; `in` and `out` may be the same buffer.
  void EncryptSectors(uint64_t firstSector, const uint8_t* in, uint8_t* out, size_t length) const;
  void DecryptSectors(uint64_t firstSector, const uint8_t* in, uint8_t* out, size_t length) const;

  // Reads and deciphers `length` bytes (whole sectors) at `fileOffset`. A range past the end of
  // the file is no error: *bytesRead says how much was there.
  Status ReadSectors(uint64_t fileOffset, size_t length, uint8_t* out, size_t* bytesRead);
  // Enciphers and writes; the caller's input is never changed.
  Status WriteSectors(uint64_t fileOffset, size_t length, const uint8_t* in);
  // Writes `length` bytes whose plain text is zeros except [dataBegin, dataEnd), which comes
  // from `data`: how a newly allocated block is filled. Both bounds are whole sectors.
  Status WritePadded(uint64_t fileOffset, size_t length, const uint8_t* data, size_t dataBegin,
                     size_t dataEnd);

  // Transfers run in rounds of up to kRoundBytes (a whole block); a round of at least kMinSplit
  // bytes is cut in two lanes, the second enciphered or deciphered by the worker thread on the
  // other core. A round longer than kIoPiece goes to the file in pieces that run beside each
  // other: a write lane starts writing each piece as soon as it is enciphered and the round
  // waits for all of them at its end; a read lane starts reading all its pieces at once and
  // deciphers each as it arrives. The device's waits (write-through makes them the costly part)
  // so overlap the cipher's work. A shorter round is one transfer per lane.
  static constexpr size_t kRoundBytes = 4194304;
  static constexpr size_t kMinSplit = 128 * 1024;
  static constexpr size_t kIoPiece = 128 * 1024;

  // One lane: encipher, or read and decipher (on either thread).
  void RunLane(Lane& lane) const;

 private:
  Status EnsureScratch();
  bool UseWorker();
  Status Transfer(bool write, uint64_t fileOffset, size_t length, uint8_t* out, const uint8_t* data,
                  size_t dataBegin, size_t dataEnd, size_t* bytesRead);
  void EncryptPiece(uint64_t fileOffset, size_t at, size_t length, const uint8_t* data,
                    size_t dataBegin, size_t dataEnd, uint8_t* out) const;

  const ImageFile& file_;
  const uint8_t* ivBase_ = nullptr;
  const uint8_t* key_ = nullptr;
  uint32_t ivLength_ = 0;
  uint32_t keyLength_ = 0;
  CxCipherFn encrypt_ = nullptr;
  CxCipherFn decrypt_ = nullptr;
  platform::AlignedBuffer scratch_;  // room for both lanes, reused by every call
  platform::ReadQueue readQueues_[2];  // one for each lane's thread
  LaneWorker worker_;
  bool workerFailed_ = false;
};

}  // namespace quillet
