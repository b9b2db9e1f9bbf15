// Feeds arbitrary journals of a vault password change ("<image>.rekey", beside the user's image)
// to the journal reader that finishes a change cut short. The head's CRC and the chunks' hashes
// are made right where byte 0 asks, so that the reader gets past them to what they guard.
//
// Input: byte 0 options (bit 0 the head's CRC, bits 1 and 2 each slot's hash, bit 3 a file of
// the full journal length, else bytes 1..3 give the length); head bytes 0..215; each slot's first
// 24 bytes (magic, length, sequence, offset); then the chunks' data, half for each slot (the rest
// of a chunk is zeros).
//
// What must hold: the reader always answers; it takes the head exactly when the head is whole
// and well-formed, and then as written; the chunk it takes is a whole chunk of the file.
#include <cryptopp/sha.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/crc32.h"
#include "fuzz/support/scratch_folder.h"
#include "platform/error.h"
#include "platform/file.h"
#include "service/vault/rekey_journal.h"

namespace q = quillet;

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

size_t Take(const uint8_t*& data, size_t& size, uint8_t* out, size_t wanted) {
  const size_t n = std::min(size, wanted);
  std::memcpy(out, data, n);
  data += n;
  size -= n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t options = data[0];
  const uint32_t lengthChoice = uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16;
  data += 4;
  size -= 4;

  static std::vector<uint8_t> journal(q::kJournalLength);
  std::fill(journal.begin(), journal.end(), 0);
  Take(data, size, journal.data(), q::kJournalHeadCrcOffset);
  if (options & 1) q::StoreLe32(journal.data() + q::kJournalHeadCrcOffset, q::Crc32({journal.data(), q::kJournalHeadCrcOffset}));
  const size_t slotAt[2] = {q::kJournalRecordSize, q::kJournalRecordSize + q::kChunkSlotSize};
  for (const size_t at : slotAt) Take(data, size, journal.data() + at, q::kChunkHashOffset);
  const size_t half = size / 2;
  std::memcpy(journal.data() + slotAt[0] + q::kJournalRecordSize, data, std::min(half, q::kRekeyChunkSize));
  std::memcpy(journal.data() + slotAt[1] + q::kJournalRecordSize, data + half, std::min(size - half, q::kRekeyChunkSize));
  for (int slot = 0; slot < 2; ++slot) {
    uint8_t* record = journal.data() + slotAt[slot];
    if (!(options & (2 << slot))) continue;
    const size_t length = std::min<size_t>(q::LoadLe32(record + q::kChunkLengthOffset), q::kRekeyChunkSize);
    CryptoPP::SHA256 sha;
    sha.Update(journal.data() + q::kJournalSaltOffset, 16);
    sha.Update(record, q::kChunkHashOffset);
    sha.Update(record + q::kJournalRecordSize, length);
    sha.Final(record + q::kChunkHashOffset);
  }
  const size_t fileLength = (options & 8) ? q::kJournalLength : std::min<size_t>(lengthChoice, q::kJournalLength);

  const std::string image = q::fuzz::ScratchPath("vault.cfx");
  if (q::platform::WriteWholeFile(q::RekeyJournalPath(image), {journal.data(), fileLength}) != q::platform::ERROR_SUCCESS) {
    __builtin_trap();
  }

  q::RekeyJournal reader;
  q::RekeyJournal::Found found = q::RekeyJournal::Found::None;
  Check(reader.Open(image, &found) == q::STATUS_SUCCESS);
  const uint8_t* head = journal.data();
  const bool headWhole = fileLength >= q::kJournalRecordSize &&
                         std::memcmp(head + q::kJournalMagicOffset, q::kJournalHeadMagic, 4) == 0 &&
                         q::LoadLe32(head + q::kJournalVersionOffset) == q::kJournalVersion &&
                         q::LoadLe32(head + q::kJournalHeadCrcOffset) == q::Crc32({head, q::kJournalHeadCrcOffset});
  Check(found == (headWhole ? q::RekeyJournal::Found::Usable : q::RekeyJournal::Found::Unusable));
  if (found != q::RekeyJournal::Found::Usable) return 0;

  const q::RekeyJournalHead& read = reader.head();
  Check(std::equal(read.vaultId.bytes.begin(), read.vaultId.bytes.end(), head + q::kJournalVaultIdOffset));
  Check(read.imageLength == q::LoadLe64(head + q::kJournalImageLengthOffset));
  Check(std::equal(read.journalSalt.begin(), read.journalSalt.end(), head + q::kJournalSaltOffset));
  Check(std::equal(read.oldUnderNew.begin(), read.oldUnderNew.end(), head + q::kJournalOldUnderNewOffset));
  if (reader.LastSequence() == 0) return 0;
  Check(reader.LastLength() <= q::kRekeyChunkSize);
  bool matched = false;
  for (const size_t at : slotAt) {
    const uint8_t* record = journal.data() + at;
    if (q::LoadLe64(record + q::kChunkSequenceOffset) != reader.LastSequence()) continue;
    Check(std::memcmp(record, q::kJournalChunkMagic, 4) == 0);
    Check(q::LoadLe32(record + q::kChunkLengthOffset) == reader.LastLength());
    Check(q::LoadLe64(record + q::kChunkOffsetOffset) == reader.LastOffset());
    Check(at + q::kJournalRecordSize + reader.LastLength() <= fileLength);
    Check(std::memcmp(reader.ChunkData(), record + q::kJournalRecordSize, reader.LastLength()) == 0);
    matched = true;
    break;
  }
  Check(matched);
  return 0;
}
