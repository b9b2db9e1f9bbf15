#include "service/vault/sector_cipher.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "common/byte_order.h"

namespace quillet {
namespace {

constexpr uint8_t kZeroSector[kSectorSize] = {};

void XorLe32(uint8_t* p, uint32_t value) { StoreLe32(p, LoadLe32(p) ^ value); }

}  // namespace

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

Status SectorCipher::EnsureScratch() {
  if (scratch_.empty()) scratch_ = platform::AlignedBuffer(2 * kPiece);
  return scratch_.empty() ? STATUS_INSUFFICIENT_RESOURCES : STATUS_SUCCESS;
}

bool SectorCipher::UseWorker(size_t length) {
  if (length <= kPiece || workerFailed_) return false;
  if (!worker_.Start()) workerFailed_ = true;
  return !workerFailed_;
}

Status SectorCipher::ReadSectors(uint64_t fileOffset, size_t length, uint8_t* out,
                                 size_t* bytesRead) {
  *bytesRead = 0;
  if (length == 0) return STATUS_SUCCESS;
  if (const Status status = EnsureScratch(); status != STATUS_SUCCESS) return status;
  uint8_t* const buffers[2] = {scratch_.data(), scratch_.data() + kPiece};
  const size_t pieces = (length + kPiece - 1) / kPiece;

  if (!UseWorker(length)) {
    for (size_t at = 0; at < length; at += kPiece) {
      const size_t size = std::min(kPiece, length - at);
      size_t got = 0;
      const Status status = file_.ReadAt(fileOffset + at, {buffers[0], size}, &got);
      if (status != STATUS_SUCCESS) return status;
      DecryptSectors((fileOffset + at) / kSectorSize, buffers[0], out + at, got);
      *bytesRead += got;
      if (got < size) break;
    }
    return STATUS_SUCCESS;
  }

  // The worker reads piece i + 1 while this thread deciphers piece i.
  IoWorker::Transfer transfers[2];
  const auto submit = [&](size_t piece) {
    IoWorker::Transfer& t = transfers[piece % 2];
    t.file = &file_;
    t.direction = IoDirection::Read;
    t.offset = fileOffset + piece * kPiece;
    t.data = buffers[piece % 2];
    t.length = std::min(kPiece, length - piece * kPiece);
    worker_.Submit(&t);
  };
  submit(0);
  if (pieces > 1) submit(1);
  Status status = STATUS_SUCCESS;
  bool stopped = false;
  for (size_t piece = 0; piece < pieces; ++piece) {
    IoWorker::Transfer& t = transfers[piece % 2];
    worker_.Wait(&t);  // a transfer never submitted counts as done
    if (stopped) continue;
    if (t.status != STATUS_SUCCESS) {
      status = t.status;
      stopped = true;
      continue;
    }
    DecryptSectors(t.offset / kSectorSize, t.data, out + piece * kPiece, t.bytes);
    *bytesRead += t.bytes;
    if (t.bytes < t.length) {
      stopped = true;
      continue;
    }
    if (piece + 2 < pieces) submit(piece + 2);
  }
  return status;
}

Status SectorCipher::WriteSectors(uint64_t fileOffset, size_t length, const uint8_t* in) {
  return WritePadded(fileOffset, length, in, 0, length);
}

void SectorCipher::EncryptPiece(uint64_t fileOffset, size_t at, size_t length, const uint8_t* data,
                                size_t dataBegin, size_t dataEnd, uint8_t* out) const {
  for (size_t pos = at; pos < at + length; pos += kSectorSize) {
    const uint8_t* plain = pos >= dataBegin && pos < dataEnd ? data + (pos - dataBegin) : kZeroSector;
    EncryptSectors((fileOffset + pos) / kSectorSize, plain, out + (pos - at), kSectorSize);
  }
}

Status SectorCipher::WritePadded(uint64_t fileOffset, size_t length, const uint8_t* data,
                                 size_t dataBegin, size_t dataEnd) {
  if (length == 0) return STATUS_SUCCESS;
  if (const Status status = EnsureScratch(); status != STATUS_SUCCESS) return status;
  uint8_t* const buffers[2] = {scratch_.data(), scratch_.data() + kPiece};
  const size_t pieces = (length + kPiece - 1) / kPiece;

  if (!UseWorker(length)) {
    for (size_t at = 0; at < length; at += kPiece) {
      const size_t size = std::min(kPiece, length - at);
      EncryptPiece(fileOffset, at, size, data, dataBegin, dataEnd, buffers[0]);
      const Status status = file_.WriteAt(fileOffset + at, {buffers[0], size});
      if (status != STATUS_SUCCESS) return status;
    }
    return STATUS_SUCCESS;
  }

  // The worker writes piece i while this thread enciphers piece i + 1.
  IoWorker::Transfer transfers[2];
  Status status = STATUS_SUCCESS;
  for (size_t piece = 0; piece < pieces; ++piece) {
    IoWorker::Transfer& t = transfers[piece % 2];
    worker_.Wait(&t);  // the buffer of piece i - 2 is free again
    if (t.status != STATUS_SUCCESS) {
      status = t.status;
      break;
    }
    const size_t at = piece * kPiece;
    const size_t size = std::min(kPiece, length - at);
    EncryptPiece(fileOffset, at, size, data, dataBegin, dataEnd, buffers[piece % 2]);
    t.file = &file_;
    t.direction = IoDirection::Write;
    t.offset = fileOffset + at;
    t.data = buffers[piece % 2];
    t.length = size;
    worker_.Submit(&t);
  }
  for (IoWorker::Transfer& t : transfers) {
    worker_.Wait(&t);
    if (status == STATUS_SUCCESS) status = t.status;
  }
  return status;
}

}  // namespace quillet
