// Feeds arbitrary block maps (the table after an image's header that places each 4 MiB volume
// block in the file) to the service's block map, under a cipher that leaves bytes as they are so
// that the input is the map the service deciphers.
//
// Input: byte 0 the volume's size in blocks (1..256), byte 1 the whole data blocks in the file
// (bits 0..2) and a partial block after them (bit 3), byte 2 the volume block to write; then
// the map's first entries (u32 each; the rest say "never written").
//
// What must hold for a map the service takes: every volume block reads from the data block its
// entry names, and a first write to a block lands in a data block of its own, so no other
// block's contents change.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "fuzz/support/scratch_folder.h"
#include "platform/file.h"
#include "service/vault/block_map.h"
#include "service/vault/image_file.h"
#include "service/vault/sector_cipher.h"

namespace q = quillet;

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

int Plain(const uint8_t*, uint32_t, const uint8_t*, const uint8_t* in, uint8_t* out, uint32_t length) {
  std::memmove(out, in, length);
  return 0;
}

// The first sector of data block `k` as the file holds it.
void Tag(uint32_t k, uint8_t* sector) {
  std::memset(sector, 0, q::kSectorSize);
  std::memcpy(sector, "data block", 10);
  q::StoreLe32(sector + 12, k);
}

bool ReadsAs(q::BlockMap& map, uint64_t block, const uint8_t* expected) {
  static q::platform::AlignedBuffer got(q::kSectorSize);
  return map.ReadVolume(block * q::kBlockSize, q::kSectorSize, got.data()) == q::STATUS_SUCCESS &&
         std::memcmp(got.data(), expected, q::kSectorSize) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint64_t volumeBlocks = uint64_t(data[0]) + 1;
  const uint64_t fileBlocks = data[1] & 7;
  const bool partialTail = data[1] & 8;
  const uint64_t writeBlock = data[2] % volumeBlocks;
  uint64_t n = 0;
  if (q::BlockMap::EntryCountFor(volumeBlocks * q::kBlockSize, &n) != q::STATUS_SUCCESS) __builtin_trap();

  q::platform::AlignedBuffer map(4 * n);
  std::memset(map.data(), 0xFF, map.size());
  std::memcpy(map.data(), data + 3, std::min<size_t>(size - 3, map.size()));
  const uint64_t dataStart = q::kMapOffset + 4 * n;
  const uint64_t fileLength = dataStart + fileBlocks * q::kBlockSize + (partialTail ? q::kSectorSize : 0);

  const std::string path = q::fuzz::ScratchPath("map.cfx");
  q::ImageFile file;
  if (file.Create(path) != q::STATUS_SUCCESS || file.SetLength(fileLength) != q::STATUS_SUCCESS ||
      file.WriteAt(q::kMapOffset, map.span()) != q::STATUS_SUCCESS) {
    __builtin_trap();
  }
  q::platform::AlignedBuffer sector(q::kSectorSize);
  for (uint32_t k = 0; k < fileBlocks; ++k) {
    Tag(k, sector.data());
    if (file.WriteAt(dataStart + k * q::kBlockSize, sector.span()) != q::STATUS_SUCCESS) __builtin_trap();
  }

  static const uint8_t ivBase[16] = {};
  static const uint8_t key[32] = {};
  q::SectorCipher cipher(file);
  cipher.Configure(ivBase, key, 16, 32, Plain, Plain);
  q::BlockMap blocks(cipher);
  if (blocks.OpenMap(fileLength, volumeBlocks * q::kBlockSize) != q::STATUS_SUCCESS) return 0;
  Check(blocks.EntryCount() == n && blocks.DataStart() == dataStart && blocks.AllocatedCount() <= fileBlocks);

  const uint8_t zeros[q::kSectorSize] = {};
  for (uint64_t i = 0; i < volumeBlocks; ++i) {
    const uint32_t entry = q::LoadLe32(map.data() + 4 * i);
    Check(blocks.Entry(i) == entry);
    if (entry == q::kUnwrittenBlock) {
      Check(ReadsAs(blocks, i, zeros));
    } else {
      Tag(entry, sector.data());
      Check(ReadsAs(blocks, i, sector.data()));
    }
  }
  if (blocks.Entry(writeBlock) != q::kUnwrittenBlock) return 0;

  std::memset(sector.data(), 0x5C, q::kSectorSize);
  Check(blocks.WriteVolume(writeBlock * q::kBlockSize, q::kSectorSize, sector.data()) == q::STATUS_SUCCESS);
  Check(ReadsAs(blocks, writeBlock, sector.data()));
  for (uint64_t i = 0; i < volumeBlocks; ++i) {
    const uint32_t entry = q::LoadLe32(map.data() + 4 * i);
    if (i == writeBlock || entry == q::kUnwrittenBlock) continue;
    Tag(entry, sector.data());
    Check(ReadsAs(blocks, i, sector.data()));
  }
  return 0;
}
