/*
 * Writes and reads the journal kept beside an image while its key is changed: one head record,
 * then two chunk slots used in turn. The head is CRC-protected; each chunk record carries its
 * length, sequence and image offset, plus a SHA-256 over the journal salt, that header and its
 * data. Create or Open must come first, since both set the path, file, head and buffer that
 * WriteChunk uses; Remove ends the journal.
 */
#include "service/vault/rekey_journal.h"

#include <cryptopp/hmac.h>
#include <cryptopp/sha.h>

#include <algorithm>
#include <cstring>

#include "common/byte_order.h"
#include "common/crc32.h"
#include "platform/error.h"
#include "platform/file_info.h"
#include "platform/folder_sync.h"
#include "platform/paths.h"

namespace quillet {
namespace {

// HMAC-SHA256 keyed with the derived key over the label's bytes (without its NUL), then the salt;
// each label gives a separate 32-byte output from one key and salt.
std::array<uint8_t, 32> Mac(const DerivedKey& key, const char* label,
                            const std::array<uint8_t, 16>& salt) {
  CryptoPP::HMAC<CryptoPP::SHA256> mac(key.key.data(), key.key.size());
  mac.Update(reinterpret_cast<const uint8_t*>(label), std::strlen(label));
  mac.Update(salt.data(), salt.size());
  std::array<uint8_t, 32> out{};
  mac.Final(out.data());
  return out;
}

// Covers the salt, the record's bytes before its hash field, and the data. A changed header or
// changed data fails the check in Open, and so does a record from a journal with another salt.
std::array<uint8_t, 32> ChunkHash(const std::array<uint8_t, 16>& salt, const uint8_t* record,
                                  const uint8_t* data, size_t length) {
  CryptoPP::SHA256 sha;
  sha.Update(salt.data(), salt.size());
  sha.Update(record, kChunkHashOffset);
  sha.Update(data, length);
  std::array<uint8_t, 32> out{};
  sha.Final(out.data());
  return out;
}

void StoreHead(const RekeyJournalHead& head, uint8_t* p) {
  // Zeroed first, so the unused bytes are fixed and the CRC over everything before its own field
  // depends only on the head.
  std::memset(p, 0, kJournalRecordSize);
  std::memcpy(p + kJournalMagicOffset, kJournalHeadMagic, 4);
  StoreLe32(p + kJournalVersionOffset, kJournalVersion);
  std::copy(head.vaultId.bytes.begin(), head.vaultId.bytes.end(), p + kJournalVaultIdOffset);
  std::copy(head.imageSalt.begin(), head.imageSalt.end(), p + kJournalImageSaltOffset);
  StoreLe64(p + kJournalImageLengthOffset, head.imageLength);
  std::copy(head.journalSalt.begin(), head.journalSalt.end(), p + kJournalSaltOffset);
  std::copy(head.checkOld.begin(), head.checkOld.end(), p + kJournalCheckOldOffset);
  std::copy(head.checkNew.begin(), head.checkNew.end(), p + kJournalCheckNewOffset);
  std::copy(head.newUnderOld.begin(), head.newUnderOld.end(), p + kJournalNewUnderOldOffset);
  std::copy(head.oldUnderNew.begin(), head.oldUnderNew.end(), p + kJournalOldUnderNewOffset);
  StoreLe32(p + kJournalHeadCrcOffset, Crc32({p, kJournalHeadCrcOffset}));
}

bool LoadHead(const uint8_t* p, RekeyJournalHead* head) {
  // All three checks come before any field is copied, so a rejected record leaves *head unchanged.
  if (std::memcmp(p + kJournalMagicOffset, kJournalHeadMagic, 4) != 0 ||
      LoadLe32(p + kJournalVersionOffset) != kJournalVersion ||
      LoadLe32(p + kJournalHeadCrcOffset) != Crc32({p, kJournalHeadCrcOffset})) {
    return false;
  }
  std::copy_n(p + kJournalVaultIdOffset, 16, head->vaultId.bytes.begin());
  std::copy_n(p + kJournalImageSaltOffset, 8, head->imageSalt.begin());
  head->imageLength = LoadLe64(p + kJournalImageLengthOffset);
  std::copy_n(p + kJournalSaltOffset, 16, head->journalSalt.begin());
  std::copy_n(p + kJournalCheckOldOffset, 16, head->checkOld.begin());
  std::copy_n(p + kJournalCheckNewOffset, 16, head->checkNew.begin());
  std::copy_n(p + kJournalNewUnderOldOffset, 64, head->newUnderOld.begin());
  std::copy_n(p + kJournalOldUnderNewOffset, 64, head->oldUnderNew.begin());
  return true;
}

}  // namespace

std::string RekeyJournalPath(const std::string& imagePath) { return imagePath + kRekeyJournalSuffix; }

// The first 16 of the 32 MAC bytes, under a label of its own, so it shares nothing with the wrap
// masks made from the same key and salt.
std::array<uint8_t, 16> JournalKeyCheck(const DerivedKey& key, const std::array<uint8_t, 16>& salt) {
  const auto mac = Mac(key, "Quillet rekey check", salt);
  std::array<uint8_t, 16> check{};
  std::copy_n(mac.begin(), check.size(), check.begin());
  return check;
}

// XORs each 32-byte half with its own mask; XOR undoes itself, so calling it again with the same
// key and salt on the output gives back the input.
void WrapPassword(const DerivedKey& key, const std::array<uint8_t, 16>& salt,
                  std::span<const uint8_t, 64> in, std::span<uint8_t, 64> out) {
  const auto first = Mac(key, "Quillet rekey wrap 1", salt);
  const auto second = Mac(key, "Quillet rekey wrap 2", salt);
  for (size_t i = 0; i < 32; ++i) {
    out[i] = in[i] ^ first[i];
    out[32 + i] = in[32 + i] ^ second[i];
  }
}

// Allocated once and reused by Open and every WriteChunk; a buffer still empty after the attempt
// means allocation failed.
Status RekeyJournal::EnsureBuffer() {
  if (chunk_.empty()) chunk_ = platform::AlignedBuffer(kChunkSlotSize);
  return chunk_.empty() ? STATUS_INSUFFICIENT_RESOURCES : STATUS_SUCCESS;
}

Status RekeyJournal::Create(const ImageFile& image, const RekeyJournalHead& head) {
  const std::string& imagePath = image.path();
  if (const Status status = EnsureBuffer(); status != STATUS_SUCCESS) return status;
  platform::AlignedBuffer whole(kJournalLength);
  if (whole.empty()) return STATUS_INSUFFICIENT_RESOURCES;
  path_ = RekeyJournalPath(imagePath);
  // Whatever still has the name is no journal of a pending change (that one was finished
  // before): a damaged journal, or a link someone planted. The name goes, never what a link
  // points at, and the new journal is made exclusively, so nothing but a fresh file is written.
  platform::DeleteFile(path_);
  if (const Status status = file_.CreateNew(path_); status != STATUS_SUCCESS) return status;
  // As private as the image it records; made by the requester, so already the requester's.
  if (uint32_t mode = 0; image.GetMode(&mode) == STATUS_SUCCESS) file_.SetMode(mode & 0666);
  // Written at full length now, so a full disk can stop the change only here, before the image
  // is touched.
  StoreHead(head, whole.data());
  Status status = file_.WriteAt(0, whole.span());
  // On any failure the half-made file is closed and deleted, so no journal is left to be found
  // later.
  if (status == STATUS_SUCCESS) status = MapWin32Error(platform::SyncFolder(platform::ParentPath(path_)));
  if (status != STATUS_SUCCESS) {
    file_.Close();
    platform::DeleteFile(path_);
    return status;
  }
  // Set only after success; zero counters mean no chunk is recorded yet.
  head_ = head;
  lastSequence_ = lastOffset_ = 0;
  lastLength_ = 0;
  return STATUS_SUCCESS;
}

Status RekeyJournal::Open(const std::string& imagePath, Found* found) {
  *found = Found::None;
  path_ = RekeyJournalPath(imagePath);
  platform::FileInfo info;
  // A name that cannot be queried counts as no journal: success with Found::None.
  if (platform::QueryFileInfo(path_, false, &info) != platform::ERROR_SUCCESS) return STATUS_SUCCESS;
  // Only a regular file is read as a journal; a link planted at the name is not followed.
  if (info.kind != platform::FileKind::File) {
    *found = Found::Unusable;
    return STATUS_SUCCESS;
  }
  if (const Status status = file_.Open(path_, /*noFollow=*/true); status != STATUS_SUCCESS) return status;
  if (const Status status = EnsureBuffer(); status != STATUS_SUCCESS) return status;
  platform::AlignedBuffer whole(kJournalLength);
  if (whole.empty()) return STATUS_INSUFFICIENT_RESOURCES;
  size_t got = 0;
  if (const Status status = file_.ReadAt(0, whole.span(), &got); status != STATUS_SUCCESS) return status;
  *found = Found::Unusable;
  // From here on, a parse failure is reported through *found rather than the status: a short file
  // or a bad head gives Unusable.
  if (got < kJournalRecordSize || !LoadHead(whole.data(), &head_)) return STATUS_SUCCESS;

  lastSequence_ = lastOffset_ = 0;
  lastLength_ = 0;
  // A slot is taken only if its sequence is above the best so far, so the newest intact chunk
  // wins. Example: slot 0 holds 8 and slot 1 holds 7, so slot 1 is skipped; if the write of 8 was
  // torn, slot 0 fails its hash and 7 is kept.
  for (size_t slot = 0; slot < 2; ++slot) {
    const size_t at = kJournalRecordSize + slot * kChunkSlotSize;
    if (got < at + kJournalRecordSize) continue;
    const uint8_t* record = whole.data() + at;
    const uint32_t length = LoadLe32(record + kChunkLengthOffset);
    const uint64_t sequence = LoadLe64(record + kChunkSequenceOffset);
    if (std::memcmp(record, kJournalChunkMagic, 4) != 0 || length > kRekeyChunkSize ||
        got < at + kJournalRecordSize + length || sequence <= lastSequence_) {
      continue;
    }
    const auto hash = ChunkHash(head_.journalSalt, record, record + kJournalRecordSize, length);
    if (!std::equal(hash.begin(), hash.end(), record + kChunkHashOffset)) continue;
    lastSequence_ = sequence;
    lastOffset_ = LoadLe64(record + kChunkOffsetOffset);
    lastLength_ = length;
    std::memcpy(ChunkData(), record + kJournalRecordSize, length);
  }
  *found = Found::Usable;
  // Usable needs only a valid head; lastLength_ stays 0 when neither slot passed.
  return STATUS_SUCCESS;
}

// The data must already be in ChunkData(); this fills the header before it, hashes both and writes
// them in one call. Sequence parity picks the slot, so the other slot keeps the previous chunk
// during this write.
Status RekeyJournal::WriteChunk(uint64_t sequence, uint64_t offset, size_t length) {
  uint8_t* record = chunk_.data();
  std::memset(record, 0, kJournalRecordSize);
  std::memcpy(record, kJournalChunkMagic, 4);
  StoreLe32(record + kChunkLengthOffset, uint32_t(length));
  StoreLe64(record + kChunkSequenceOffset, sequence);
  StoreLe64(record + kChunkOffsetOffset, offset);
  const auto hash = ChunkHash(head_.journalSalt, record, ChunkData(), length);
  std::copy(hash.begin(), hash.end(), record + kChunkHashOffset);
  const uint64_t at = kJournalRecordSize + (sequence % 2) * kChunkSlotSize;
  const Status status = file_.WriteAt(at, {record, kJournalRecordSize + length});
  // A failed write leaves the last* fields at the previous chunk.
  if (status == STATUS_SUCCESS) {
    lastSequence_ = sequence;
    lastOffset_ = offset;
    lastLength_ = length;
  }
  return status;
}

Status RekeyJournal::Remove() {
  file_.Close();
  // Closed first, then the name is deleted; the folder is synced only after a successful delete.
  const uint32_t error = platform::DeleteFile(path_);
  if (error != 0) return MapWin32Error(error);
  platform::SyncFolder(platform::ParentPath(path_));
  return STATUS_SUCCESS;
}

}  // namespace quillet
