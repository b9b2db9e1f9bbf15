/*
 * Moves the image's sectors between callers and the ImageFile, enciphering on write and
 * deciphering on read, each sector with its own IV from MakeSectorIv. Transfer cuts a request into
 * rounds that fit the scratch buffer and splits a large round into two lanes, the second run by
 * the worker thread. RunLane either enciphers a lane and writes it, or reads it and deciphers it.
 * Configure must come first, since the key, IV base and cipher functions start null.
 */
#include "service/vault/sector_cipher.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "common/byte_order.h"

namespace quillet {
namespace {

// Plain text for every sector outside [dataBegin, dataEnd) in a padded write, so those sectors
// hold enciphered zeros.
constexpr uint8_t kZeroSector[kSectorSize] = {};

void XorLe32(uint8_t* p, uint32_t value) { StoreLe32(p, LoadLe32(p) ^ value); }

}  // namespace

// Only the pointers are kept, so the key and IV base must outlive every later transfer. A zero or
// null argument keeps the earlier value, which lets a caller swap only the key.
void SectorCipher::Configure(const uint8_t* ivBase, const uint8_t* key, uint32_t ivLength,
                             uint32_t keyLength, CxCipherFn encrypt, CxCipherFn decrypt) {
  ivBase_ = ivBase;
  key_ = key;
  if (ivLength != 0) ivLength_ = ivLength;
  if (keyLength != 0) keyLength_ = keyLength;
  if (encrypt != nullptr) encrypt_ = encrypt;
  if (decrypt != nullptr) decrypt_ = decrypt;
}

void SectorCipher::MakeSectorIv(const uint8_t* ivBase, uint32_t ivLength, uint64_t sector,
                                uint8_t iv[kMaxMethodIvLength]) {
  std::memset(iv, 0, kMaxMethodIvLength);
  std::memcpy(iv, ivBase, std::min<size_t>(ivLength, kMaxMethodIvLength));
  // Example: sector 0x100000002 gives low 2 and high 1, XORed little-endian into bytes 0..3 and
  // 4..7 of the base.
  const uint32_t low = uint32_t(sector);
  const uint32_t high = uint32_t(sector >> 32);
  XorLe32(iv, low);
  XorLe32(iv + 4, high);
  if (ivLength > 8) {
    XorLe32(iv + 8, low);
    XorLe32(iv + 12, high);
  }
}

void SectorCipher::EncryptSectors(uint64_t firstSector, const uint8_t* in, uint8_t* out,
                                  size_t length) const {
  uint8_t iv[kMaxMethodIvLength];
  // Only whole sectors are processed; a trailing part shorter than 512 bytes is left as it is in
  // out.
  for (size_t at = 0; at + kSectorSize <= length; at += kSectorSize) {
    MakeSectorIv(ivBase_, ivLength_, firstSector + at / kSectorSize, iv);
    encrypt_(key_, keyLength_, iv, in + at, out + at, kSectorSize);
  }
}

void SectorCipher::DecryptSectors(uint64_t firstSector, const uint8_t* in, uint8_t* out,
                                  size_t length) const {
  uint8_t iv[kMaxMethodIvLength];
  for (size_t at = 0; at + kSectorSize <= length; at += kSectorSize) {
    MakeSectorIv(ivBase_, ivLength_, firstSector + at / kSectorSize, iv);
    decrypt_(key_, keyLength_, iv, in + at, out + at, kSectorSize);
  }
}

// Allocated once and reused by every later call; still empty after the attempt means the
// allocation failed.
Status SectorCipher::EnsureScratch() {
  if (scratch_.empty()) scratch_ = platform::AlignedBuffer(kRoundBytes);
  return scratch_.empty() ? STATUS_INSUFFICIENT_RESOURCES : STATUS_SUCCESS;
}

bool SectorCipher::UseWorker() {
  if (workerFailed_) return false;
  // A worker that fails to start is never tried again, so every later round runs on one lane.
  if (!worker_.Start()) workerFailed_ = true;
  return !workerFailed_;
}

void SectorCipher::EncryptPiece(uint64_t fileOffset, size_t at, size_t length, const uint8_t* data,
                                size_t dataBegin, size_t dataEnd, uint8_t* out) const {
  for (size_t pos = at; pos < at + length; pos += kSectorSize) {
    // pos, dataBegin and dataEnd are all measured from the transfer's start, which is why lanes
    // pass transferOffset rather than their own file offset.
    const uint8_t* plain = pos >= dataBegin && pos < dataEnd ? data + (pos - dataBegin) : kZeroSector;
    EncryptSectors((fileOffset + pos) / kSectorSize, plain, out + (pos - at), kSectorSize);
  }
}

void SectorCipher::RunLane(Lane& lane) const {
  if (lane.write && lane.pieces) {
    // Each piece goes to the device as soon as it is enciphered, so the device writes one piece
    // while the next is being enciphered.
    for (size_t done = 0; done < lane.length; done += kIoPiece) {
      const size_t piece = std::min(kIoPiece, lane.length - done);
      EncryptPiece(lane.transferOffset, lane.at + done, piece, lane.data, lane.dataBegin, lane.dataEnd,
                   lane.scratch + done);
      // The ciphertext stays in scratch until Transfer calls FinishWrites, so scratch must not be
      // reused before then.
      file_.StartWrite(lane.fileOffset + done, {lane.scratch + done, piece});
    }
    lane.bytes = lane.length;
  } else if (lane.write) {
    EncryptPiece(lane.transferOffset, lane.at, lane.length, lane.data, lane.dataBegin, lane.dataEnd,
                 lane.scratch);
    lane.bytes = lane.length;
  } else if (lane.pieces) {
    // A lane never exceeds kRoundBytes, so at most 32 pieces of 128 KiB are needed.
    ReadPiece pieces[kRoundBytes / kIoPiece];
    const size_t count = (lane.length + kIoPiece - 1) / kIoPiece;
    for (size_t k = 0; k < count; ++k) {
      const size_t done = k * kIoPiece;
      pieces[k].offset = lane.fileOffset + done;
      pieces[k].data = {lane.scratch + done, std::min(kIoPiece, lane.length - done)};
    }
    // The callback deciphers each piece into its own place in out as it arrives, while later
    // pieces may still be in flight.
    file_.ReadPieces({pieces, count}, *lane.readQueue, [&](size_t k) {
      const ReadPiece& piece = pieces[k];
      if (piece.status == STATUS_SUCCESS) {
        DecryptSectors(piece.offset / kSectorSize, piece.data.data(), lane.out + k * kIoPiece, piece.bytes);
      }
    });
    // Pieces report in file order: a failure, or the end of the file, ends the lane there.
    lane.bytes = 0;
    for (size_t k = 0; k < count; ++k) {
      if (pieces[k].status != STATUS_SUCCESS) {
        lane.status = pieces[k].status;
        break;
      }
      lane.bytes += pieces[k].bytes;
      // A short piece means the file ended inside it; later pieces are not counted.
      if (pieces[k].bytes < pieces[k].data.size()) break;
    }
  } else {
    lane.status = file_.ReadAt(lane.fileOffset, {lane.scratch, lane.length}, &lane.bytes);
    if (lane.status == STATUS_SUCCESS) {
      // Only the bytes actually read are deciphered; a trailing partial sector is left
      // undeciphered.
      DecryptSectors(lane.fileOffset / kSectorSize, lane.scratch, lane.out, lane.bytes);
    }
  }
}

Status SectorCipher::Transfer(bool write, uint64_t fileOffset, size_t length, uint8_t* out,
                              const uint8_t* data, size_t dataBegin, size_t dataEnd, size_t* bytesRead) {
  if (bytesRead != nullptr) *bytesRead = 0;
  if (length == 0) return STATUS_SUCCESS;
  if (const Status status = EnsureScratch(); status != STATUS_SUCCESS) return status;
  for (size_t at = 0; at < length;) {
    // Both lanes share scratch, so a round is at most its size: a 5 MiB request runs as a 4 MiB
    // and a 1 MiB round.
    const size_t round = std::min(length - at, scratch_.size());
    const bool split = round >= kMinSplit && UseWorker();
    // Example: a 4 MiB round splits into two lanes near 2 MiB each, the first rounded up to
    // kDirectIoAlignment, each sent in 128 KiB pieces. A 100 KiB round is below kMinSplit, so it
    // is one lane and one transfer.
    const bool inPieces = round > kIoPiece;
    // The second lane's buffer stays aligned for unbuffered transfers.
    const size_t first = split ? (round / 2 + platform::kDirectIoAlignment - 1) / platform::kDirectIoAlignment *
                                     platform::kDirectIoAlignment
                               : round;
    Lane lanes[2];
    for (size_t k = 0; k < 2; ++k) {
      Lane& lane = lanes[k];
      lane.write = write;
      lane.at = at + (k == 0 ? 0 : first);
      lane.length = k == 0 ? first : round - first;
      lane.fileOffset = fileOffset + lane.at;
      lane.transferOffset = fileOffset;
      lane.scratch = scratch_.data() + (k == 0 ? 0 : first);
      lane.out = out != nullptr ? out + lane.at : nullptr;
      lane.data = data;
      lane.dataBegin = dataBegin;
      lane.dataEnd = dataEnd;
      lane.pieces = inPieces;
      lane.readQueue = &readQueues_[k];
    }
    // An unsplit round leaves the second lane empty, so nothing goes to the worker.
    if (lanes[1].length != 0) worker_.Submit(this, &lanes[1]);
    RunLane(lanes[0]);
    // The wait comes before any lane result or the scratch is used.
    if (lanes[1].length != 0) worker_.Wait(&lanes[1]);

    if (write && inPieces) {
      // Waits for every piece both lanes started, before the next round reuses scratch.
      if (const Status status = file_.FinishWrites(); status != STATUS_SUCCESS) return status;
    } else if (write) {
      // Both lanes enciphered into adjacent parts of scratch, so one write covers the whole round.
      if (const Status status = file_.WriteAt(fileOffset + at, {scratch_.data(), round});
          status != STATUS_SUCCESS) {
        return status;
      }
    } else {
      // Lanes report in file order: a failure, or the end of the file, ends the transfer there.
      for (const Lane& lane : lanes) {
        if (lane.length == 0) continue;
        if (lane.status != STATUS_SUCCESS) return lane.status;
        *bytesRead += lane.bytes;
        // A short lane means end of file: the transfer stops with success, skipping later lanes
        // and rounds.
        if (lane.bytes < lane.length) return STATUS_SUCCESS;
      }
    }
    at += round;
  }
  return STATUS_SUCCESS;
}

Status SectorCipher::ReadSectors(uint64_t fileOffset, size_t length, uint8_t* out,
                                 size_t* bytesRead) {
  return Transfer(false, fileOffset, length, out, nullptr, 0, 0, bytesRead);
}

Status SectorCipher::WriteSectors(uint64_t fileOffset, size_t length, const uint8_t* in) {
  // The whole input counts as data, so no zero sectors are mixed in.
  return Transfer(true, fileOffset, length, nullptr, in, 0, length, nullptr);
}

Status SectorCipher::WritePadded(uint64_t fileOffset, size_t length, const uint8_t* data,
                                 size_t dataBegin, size_t dataEnd) {
  return Transfer(true, fileOffset, length, nullptr, data, dataBegin, dataEnd, nullptr);
}

}  // namespace quillet
