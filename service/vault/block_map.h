// The block map: volume offsets to image file offsets, 4 MiB blocks allocated on first write.
//
// On disk, after the 512-byte header, N little-endian u32 entries (N a multiple of 128, so the
// map fills whole sectors): 0xFFFFFFFF for a volume block never written, else the number of the
// data block that holds it. Data block k lies at 512 + 4N + k * 4 MiB; blocks are appended in
// allocation order and never freed or moved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "common/status.h"
#include "service/vault/block_preparer.h"
#include "service/vault/image_file.h"
#include "service/vault/sector_cipher.h"

namespace quillet {

inline constexpr uint64_t kBlockSize = 4194304;
inline constexpr uint64_t kMapOffset = 512;
inline constexpr uint32_t kUnwrittenBlock = 0xFFFFFFFF;

class BlockMap {
 public:
  explicit BlockMap(SectorCipher& cipher) : cipher_(cipher), preparer_(cipher, cipher.Image()) {}
  ~BlockMap() { StopGrowing(); }
  BlockMap(const BlockMap&) = delete;
  BlockMap& operator=(const BlockMap&) = delete;

  // N for a volume size: blocks needed, rounded up to a multiple of 128. VAULT_STATUS_INVALID_SIZE
  // when the block count does not fit in 32 bits.
  static Status EntryCountFor(uint64_t volumeSize, uint64_t* entryCount);

  // A map of unwritten entries, written enciphered at offset 512.
  Status CreateMap(uint64_t volumeSize);
  // Reads the map and checks that it assigns physical blocks one to one (see the .cpp for the
  // one tolerated exception, the remains of an interrupted append).
  Status OpenMap(uint64_t fileLength, uint64_t volumeSize);

  // Offsets and lengths are whole sectors and lie inside the volume; the caller checks.
  Status ReadVolume(uint64_t offset, size_t length, uint8_t* out);
  Status WriteVolume(uint64_t offset, size_t length, const uint8_t* in);

  // With growing ahead, blocks after the last allocated one are filled with enciphered zeros in
  // the background before they are needed (block_preparer.h), and a first write only writes its
  // data into its block. Off unless asked for (the volume keeps it off for now: see
  // vault_volume.h).
  void SetGrowAhead(bool on);
  // Stops the background filling and gives the file back the length its allocated blocks make;
  // called before the image file closes.
  void StopGrowing();

  uint64_t EntryCount() const { return entryCount_; }
  uint64_t DataStart() const { return dataStart_; }
  uint32_t Entry(uint64_t index) const;
  uint32_t AllocatedCount() const;

 private:
  // A maximal run from entry i: unwritten entries, or physically contiguous written ones,
  // extended only while it still falls short of `wanted` bytes from offset `within` of entry i.
  uint64_t RunEnd(uint64_t i, uint64_t within, uint64_t wanted) const;
  Status AllocateRun(uint64_t first, uint64_t count, const uint8_t* data, size_t dataBegin,
                     size_t dataEnd);
  Status NameRun(uint64_t first, uint64_t count);
  Status WriteMapSectors(uint64_t firstEntry, uint64_t lastEntry);
  Status RewritePendingSectors();

  SectorCipher& cipher_;
  std::vector<uint32_t> entries_;
  uint64_t entryCount_ = 0;
  uint64_t dataStart_ = 0;
  uint32_t allocated_ = 0;
  // Map sectors whose on-disk copy may differ from the entries after a failed map write; they
  // are rewritten before any further allocation. Empty when pendingFirst_ > pendingLast_.
  uint64_t pendingFirst_ = 1;
  uint64_t pendingLast_ = 0;
  bool growAhead_ = false;
  uint32_t blockLimit_ = 0;  // the volume's block count: allocations never pass it
  BlockPreparer preparer_;  // lock order: the map lock, then the preparer's
  mutable std::mutex lock_;
};

}  // namespace quillet
