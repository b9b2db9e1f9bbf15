#include "service/vault/block_map.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/byte_order.h"

namespace quillet {
namespace {

constexpr uint64_t kEntriesPerSector = kSectorSize / 4;

}  // namespace

Status BlockMap::EntryCountFor(uint64_t volumeSize, uint64_t* entryCount) {
  const uint64_t blocks = volumeSize / kBlockSize + (volumeSize % kBlockSize != 0 ? 1 : 0);
  if (blocks > 0xFFFFFFFFull) return VAULT_STATUS_INVALID_SIZE;
  *entryCount = (blocks + kEntriesPerSector - 1) / kEntriesPerSector * kEntriesPerSector;
  return STATUS_SUCCESS;
}

uint32_t BlockMap::Entry(uint64_t index) const {
  std::lock_guard<std::mutex> guard(lock_);
  return entries_[index];
}

uint32_t BlockMap::AllocatedCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return allocated_;
}

void BlockMap::SetGrowAhead(bool on) {
  std::lock_guard<std::mutex> guard(lock_);
  growAhead_ = on;
}

void BlockMap::StopGrowing() {
  std::lock_guard<std::mutex> guard(lock_);
  preparer_.Stop();
  // Only blocks this map filled ahead are cut, and not while a failed map write may have left the
  // file naming blocks past the allocated count.
  if (!preparer_.Grew() || pendingFirst_ <= pendingLast_ || !cipher_.Image().IsOpen()) return;
  const uint64_t end = dataStart_ + uint64_t(allocated_) * kBlockSize;
  uint64_t length = 0;
  if (cipher_.Image().GetLength(&length) == STATUS_SUCCESS && length > end) cipher_.Image().SetLength(end);
  preparer_.Reset(dataStart_, allocated_, blockLimit_);
}

Status BlockMap::CreateMap(uint64_t volumeSize) {
  std::lock_guard<std::mutex> guard(lock_);
  try {
    uint64_t n = 0;
    if (const Status status = EntryCountFor(volumeSize, &n); status != STATUS_SUCCESS) return status;
    entries_.assign(n, kUnwrittenBlock);
    entryCount_ = n;
    dataStart_ = kMapOffset + 4 * n;
    allocated_ = 0;
    pendingFirst_ = 1;
    pendingLast_ = 0;
    blockLimit_ = uint32_t(volumeSize / kBlockSize + (volumeSize % kBlockSize != 0 ? 1 : 0));
    preparer_.Reset(dataStart_, allocated_, blockLimit_);
    return n == 0 ? STATUS_SUCCESS : WriteMapSectors(0, n - 1);
  } catch (const std::bad_alloc&) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
}

Status BlockMap::OpenMap(uint64_t fileLength, uint64_t volumeSize) {
  std::lock_guard<std::mutex> guard(lock_);
  try {
    uint64_t n = 0;
    if (const Status status = EntryCountFor(volumeSize, &n); status != STATUS_SUCCESS) return status;
    const uint64_t dataStart = kMapOffset + 4 * n;
    if (fileLength < dataStart) return VAULT_STATUS_INVALID_IMAGE;
    // A trailing partial block is the remains of an append cut short: not a block.
    const uint64_t fileBlocks = (fileLength - dataStart) / kBlockSize;
    if (fileBlocks > n) return VAULT_STATUS_INVALID_IMAGE;

    std::vector<uint8_t> bytes(4 * n);
    size_t got = 0;
    if (const Status status = cipher_.ReadSectors(kMapOffset, bytes.size(), bytes.data(), &got);
        status != STATUS_SUCCESS) {
      return status;
    }
    if (got < bytes.size()) return VAULT_STATUS_INVALID_IMAGE;

    std::vector<uint32_t> entries(n);
    std::vector<bool> used(fileBlocks);
    uint64_t usedCount = 0;
    uint64_t referencedEnd = 0;
    for (uint64_t i = 0; i < n; ++i) {
      const uint32_t entry = LoadLe32(bytes.data() + 4 * i);
      entries[i] = entry;
      if (entry == kUnwrittenBlock) continue;
      if (entry >= fileBlocks || used[entry]) return VAULT_STATUS_INVALID_IMAGE;
      used[entry] = true;
      ++usedCount;
      referencedEnd = std::max<uint64_t>(referencedEnd, uint64_t(entry) + 1);
    }
    // Every block below the highest referenced one must be referenced. Unreferenced blocks after
    // it are what a crash leaves between appending a run and writing the map sectors naming it:
    // they hold nothing anyone can read, so they are left out and the next allocation reuses
    // them. Any other unreferenced block means the map is damaged.
    if (usedCount != referencedEnd) return VAULT_STATUS_INVALID_IMAGE;

    entries_ = std::move(entries);
    entryCount_ = n;
    dataStart_ = dataStart;
    allocated_ = uint32_t(referencedEnd);
    pendingFirst_ = 1;
    pendingLast_ = 0;
    // What lies after the referenced blocks is unknown: it is filled again before it is used.
    blockLimit_ = uint32_t(volumeSize / kBlockSize + (volumeSize % kBlockSize != 0 ? 1 : 0));
    preparer_.Reset(dataStart_, allocated_, blockLimit_);
    return STATUS_SUCCESS;
  } catch (const std::bad_alloc&) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
}

uint64_t BlockMap::RunEnd(uint64_t i, uint64_t within, uint64_t wanted) const {
  uint64_t end = i + 1;
  uint64_t bytes = kBlockSize - within;
  while (bytes < wanted && end < entryCount_) {
    const uint32_t previous = entries_[end - 1];
    const uint32_t next = entries_[end];
    const bool extends = previous == kUnwrittenBlock
                             ? next == kUnwrittenBlock
                             : next != kUnwrittenBlock && next == previous + 1;
    if (!extends) break;
    bytes += kBlockSize;
    ++end;
  }
  return end;
}

Status BlockMap::ReadVolume(uint64_t offset, size_t length, uint8_t* out) {
  std::lock_guard<std::mutex> guard(lock_);
  uint64_t i = offset / kBlockSize;
  uint64_t within = offset % kBlockSize;
  size_t done = 0;
  while (done < length) {
    const uint64_t end = RunEnd(i, within, length - done);
    const size_t chunk = size_t(std::min<uint64_t>((end - i) * kBlockSize - within, length - done));
    const uint32_t entry = entries_[i];
    if (entry == kUnwrittenBlock) {
      std::memset(out + done, 0, chunk);
    } else {
      size_t got = 0;
      const Status status =
          cipher_.ReadSectors(dataStart_ + uint64_t(entry) * kBlockSize + within, chunk, out + done, &got);
      if (status != STATUS_SUCCESS) return status;
      // The map was checked against the file length at open; a shorter file now was cut behind
      // our back.
      if (got < chunk) return VAULT_STATUS_INVALID_IMAGE;
    }
    done += chunk;
    i = end;
    within = 0;
  }
  return STATUS_SUCCESS;
}

Status BlockMap::WriteVolume(uint64_t offset, size_t length, const uint8_t* in) {
  std::lock_guard<std::mutex> guard(lock_);
  try {
    uint64_t i = offset / kBlockSize;
    uint64_t within = offset % kBlockSize;
    size_t done = 0;
    while (done < length) {
      const uint64_t end = RunEnd(i, within, length - done);
      const size_t chunk = size_t(std::min<uint64_t>((end - i) * kBlockSize - within, length - done));
      const uint32_t entry = entries_[i];
      const Status status =
          entry != kUnwrittenBlock
              ? cipher_.WriteSectors(dataStart_ + uint64_t(entry) * kBlockSize + within, chunk, in + done)
              : AllocateRun(i, end - i, in + done, size_t(within), size_t(within) + chunk);
      if (status != STATUS_SUCCESS) return status;
      done += chunk;
      i = end;
      within = 0;
    }
    return STATUS_SUCCESS;
  } catch (const std::bad_alloc&) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
}

// Appends `count` blocks holding zeros around the data, then names them in the map. The order
// matters for a crash: until the map sectors are written the new blocks are an unreferenced tail
// of the file, which the next open leaves out. Growing ahead, the blocks are already in the file
// holding enciphered zeros, and only the data is written into them before they are named.
Status BlockMap::AllocateRun(uint64_t first, uint64_t count, const uint8_t* data, size_t dataBegin,
                             size_t dataEnd) {
  if (const Status status = RewritePendingSectors(); status != STATUS_SUCCESS) return status;
  const uint32_t base = allocated_;
  const uint32_t end = base + uint32_t(count);
  const uint64_t runStart = dataStart_ + uint64_t(base) * kBlockSize;
  if (growAhead_ && preparer_.Take(end)) {
    Status status = cipher_.WriteSectors(runStart + dataBegin, dataEnd - dataBegin, data);
    if (status == STATUS_SUCCESS) status = NameRun(first, count);
    if (status != STATUS_SUCCESS) preparer_.Spoil(base);
    preparer_.Want(uint32_t(std::min<uint64_t>(uint64_t(allocated_) + BlockPreparer::kAhead, blockLimit_)));
    return status;
  }
  Status status = cipher_.WritePadded(runStart, size_t(count * kBlockSize), data, dataBegin, dataEnd);
  if (growAhead_) preparer_.EndOwnWrite(base, end, status == STATUS_SUCCESS);
  if (status == STATUS_SUCCESS) status = NameRun(first, count);
  if (growAhead_) {
    if (status != STATUS_SUCCESS) preparer_.Spoil(base);
    preparer_.Want(uint32_t(std::min<uint64_t>(uint64_t(allocated_) + BlockPreparer::kAhead, blockLimit_)));
  }
  return status;
}

// Names the blocks from the allocated count on as entries first.. of the run, in memory and in
// the file's map.
Status BlockMap::NameRun(uint64_t first, uint64_t count) {
  const uint32_t base = allocated_;
  for (uint64_t k = 0; k < count; ++k) entries_[first + k] = base + uint32_t(k);
  allocated_ = base + uint32_t(count);
  const Status status = WriteMapSectors(first, first + count - 1);
  if (status != STATUS_SUCCESS) {
    // Some of the map sectors may have reached the disk. Forget the run, and put the sectors back
    // as they were before anything else is allocated, so the file never names a block twice.
    for (uint64_t k = 0; k < count; ++k) entries_[first + k] = kUnwrittenBlock;
    allocated_ = base;
    if (pendingFirst_ > pendingLast_) {
      pendingFirst_ = first;
      pendingLast_ = first + count - 1;
    } else {
      pendingFirst_ = std::min(pendingFirst_, first);
      pendingLast_ = std::max(pendingLast_, first + count - 1);
    }
    RewritePendingSectors();
  }
  return status;
}

Status BlockMap::RewritePendingSectors() {
  if (pendingFirst_ > pendingLast_) return STATUS_SUCCESS;
  const Status status = WriteMapSectors(pendingFirst_, pendingLast_);
  if (status == STATUS_SUCCESS) {
    pendingFirst_ = 1;
    pendingLast_ = 0;
  }
  return status;
}

// Writes the sectors holding entries firstEntry..lastEntry, from the entry array.
Status BlockMap::WriteMapSectors(uint64_t firstEntry, uint64_t lastEntry) {
  const uint64_t firstSector = firstEntry / kEntriesPerSector;
  const uint64_t lastSector = lastEntry / kEntriesPerSector;
  const uint64_t count = (lastSector - firstSector + 1) * kEntriesPerSector;
  try {
    std::vector<uint8_t> bytes(4 * count);
    for (uint64_t k = 0; k < count; ++k) {
      StoreLe32(bytes.data() + 4 * k, entries_[firstSector * kEntriesPerSector + k]);
    }
    return cipher_.WriteSectors(kMapOffset + firstSector * kSectorSize, bytes.size(), bytes.data());
  } catch (const std::bad_alloc&) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
}

}  // namespace quillet
