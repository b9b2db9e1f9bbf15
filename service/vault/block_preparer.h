// Fills the data blocks after the file's last allocated one with enciphered zeros, ahead of
// need, on a thread of its own, so that a block's first write finds its block already in the
// file and costs what a write into allocated space costs.
//
// Why this keeps the image as it is: a prepared block is exactly what a block's first write
// would have appended (the zeros around the data are enciphered at the block's own file offset,
// which does not depend on the volume block that later takes it), and until a map sector names
// it, it is one of the unreferenced blocks after the highest referenced one, which an open
// leaves out and the next allocation writes over. The block map trims the file back to its
// allocated blocks when the volume closes, so a closed image has its designed length; only a
// crash leaves a prepared tail behind, as a torn append always could.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "common/status.h"
#include "platform/file.h"
#include "platform/io_queue.h"
#include "service/vault/image_file.h"
#include "service/vault/sector_cipher.h"

namespace quillet {

class BlockPreparer {
 public:
  BlockPreparer(const SectorCipher& cipher, const ImageFile& file) : cipher_(cipher), file_(file) {}
  ~BlockPreparer() { Stop(); }
  BlockPreparer(const BlockPreparer&) = delete;
  BlockPreparer& operator=(const BlockPreparer&) = delete;

  // A map was created or opened: blocks from `allocated` on are unknown, and none at or past
  // `limit` (the volume's block count) may ever be made. Stops the thread first.
  void Reset(uint64_t dataStart, uint32_t allocated, uint32_t limit);

  // Asks for the blocks below `end` to be prepared; starts the thread on first use.
  void Want(uint32_t end);

  // For an allocation of the blocks from the map's allocated count up to `end`, made under the
  // map lock. Waits while the thread is filling a block the allocation needs. True: every block
  // of the range holds enciphered zeros, and the thread never writes below `end` again. False:
  // the caller writes the range whole itself; the thread stays away until EndOwnWrite.
  bool Take(uint32_t end);
  // After a false Take: the range was written whole (`written`) or not.
  void EndOwnWrite(uint32_t first, uint32_t end, bool written);
  // A taken range lost its zeros (a write into it failed, or its map sectors did): blocks from
  // `first` on are prepared again before they are offered.
  void Spoil(uint32_t first);

  // Stops the thread, waiting for the block it is filling. Idempotent.
  void Stop();
  // Whether the file may have grown past its allocated blocks since the last Reset.
  bool Grew() const;

  static constexpr uint32_t kAhead = 8;  // blocks kept ready beyond the last allocation
  static constexpr size_t kPiece = 1048576;  // written while the next one is enciphered

 private:
  void Run();
  bool Fill(uint32_t block);

  const SectorCipher& cipher_;
  const ImageFile& file_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t dataStart_ = 0;
  // Blocks below ready_ are allocated or hold enciphered zeros; the thread writes only at ready_.
  uint32_t ready_ = 0;
  uint32_t wanted_ = 0;
  uint32_t limit_ = 0;
  uint32_t failed_ = UINT32_MAX;  // the block whose filling failed; not tried again until passed
  bool busy_ = false;             // the thread is filling block ready_
  bool held_ = false;             // the map's own write owns the blocks from ready_ on
  bool grew_ = false;
  bool stopping_ = false;
  std::thread thread_;
  platform::AlignedBuffer buffer_;  // the thread's own, one block
  platform::WriteQueue writes_;
};

}  // namespace quillet
