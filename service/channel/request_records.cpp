/*
 * Decodes each request body from the bytes fetched off the device, and encodes it back, one field
 * at a time at the fixed offsets the header declares, using the little-endian helpers. Load reads
 * straight from the span's data without checking its size, so the fetch loop's minimum-size check
 * must come first. Store writes into a caller buffer of at least kSize bytes.
 */
#include "service/channel/request_records.h"

#include <algorithm>
#include <cstring>

namespace quillet {

// Each field comes from its own offset, so the order of reads does not matter. Bytes between
// fields, and those past kWindow + 4, are never read.
CreateVaultBody CreateVaultBody::Load(std::span<const uint8_t> body) {
  const uint8_t* p = body.data();
  CreateVaultBody b;
  b.letter = char16_t(LoadLe16(p + kLetter));
  b.imagePath = LoadUtf16Field(p + kImagePath, kImagePathBytes);
  b.volumeSize = LoadLe64(p + kVolumeSize);
  b.methodIndex = LoadLe32(p + kMethodIndex);
  b.keyLength = LoadLe32(p + kKeyLength);
  b.processId = LoadLe32(p + kProcessId);
  b.masterPassword = LoadPasswordField(p + kMasterPassword);
  b.vaultPassword = LoadPasswordField(p + kVaultPassword);
  b.window = LoadLe32(p + kWindow);
  return b;
}

void CreateVaultBody::Store(uint8_t* p) const {
  // Zeroing all kSize bytes first leaves every byte no field covers at zero, so gaps between
  // fields never carry whatever the buffer held before.
  std::memset(p, 0, kSize);
  StoreLe16(p + kLetter, letter);
  StoreUtf16Field(p + kImagePath, kImagePathBytes, imagePath);
  StoreLe64(p + kVolumeSize, volumeSize);
  StoreLe32(p + kMethodIndex, methodIndex);
  StoreLe32(p + kKeyLength, keyLength);
  StoreLe32(p + kProcessId, processId);
  StorePasswordField(p + kMasterPassword, masterPassword);
  StorePasswordField(p + kVaultPassword, vaultPassword);
  StoreLe32(p + kWindow, window);
}

AttachVaultBody AttachVaultBody::Load(std::span<const uint8_t> body) {
  const uint8_t* p = body.data();
  AttachVaultBody b;
  b.letter = char16_t(LoadLe16(p + kLetter));
  b.imagePath = LoadUtf16Field(p + kImagePath, kImagePathBytes);
  b.masterPassword = LoadPasswordField(p + kMasterPassword);
  b.vaultPassword = LoadPasswordField(p + kVaultPassword);
  b.processId = LoadLe32(p + kProcessId);
  b.window = LoadLe32(p + kWindow);
  return b;
}

void AttachVaultBody::Store(uint8_t* p) const {
  std::memset(p, 0, kSize);
  StoreLe16(p + kLetter, letter);
  StoreUtf16Field(p + kImagePath, kImagePathBytes, imagePath);
  StorePasswordField(p + kMasterPassword, masterPassword);
  StorePasswordField(p + kVaultPassword, vaultPassword);
  StoreLe32(p + kProcessId, processId);
  StoreLe32(p + kWindow, window);
}

MountVaultBody MountVaultBody::Load(std::span<const uint8_t> body) {
  const uint8_t* p = body.data();
  MountVaultBody b;
  b.letter = char16_t(LoadLe16(p + kLetter));
  b.imagePath = LoadUtf16Field(p + kImagePath, kImagePathBytes);
  b.password = LoadPasswordField(p + kPassword);
  b.vaultId = LoadVaultId(p + kVaultId);
  b.processId = LoadLe32(p + kProcessId);
  b.window = LoadLe32(p + kWindow);
  return b;
}

void MountVaultBody::Store(uint8_t* p) const {
  std::memset(p, 0, kSize);
  StoreLe16(p + kLetter, letter);
  StoreUtf16Field(p + kImagePath, kImagePathBytes, imagePath);
  StorePasswordField(p + kPassword, password);
  StoreVaultId(p + kVaultId, vaultId);
  StoreLe32(p + kProcessId, processId);
  StoreLe32(p + kWindow, window);
}

VolumeIoBody VolumeIoBody::Load(std::span<const uint8_t> body) {
  const uint8_t* p = body.data();
  // Only the 24-byte head is read; a write request's data at kData stays in the span for the
  // handler to take.
  return {char16_t(LoadLe16(p + kLetter)), LoadLe64(p + kOffset), LoadLe32(p + kLength)};
}

void VolumeIoBody::Store(uint8_t* p) const {
  // Only the 24-byte head is cleared, so data the caller placed after it is kept.
  std::memset(p, 0, kSize);
  StoreLe16(p + kLetter, letter);
  StoreLe64(p + kOffset, offset);
  StoreLe32(p + kLength, length);
}

ChangeVaultPasswordBody ChangeVaultPasswordBody::Load(std::span<const uint8_t> body) {
  const uint8_t* p = body.data();
  ChangeVaultPasswordBody b;
  b.masterPassword = LoadPasswordField(p + kMasterPassword);
  b.newPassword = LoadPasswordField(p + kNewPassword);
  b.imagePath = LoadUtf16Field(p + kImagePath, kImagePathBytes);
  b.vaultId = LoadVaultId(p + kVaultId);
  b.window = LoadLe32(p + kWindow);
  return b;
}

void ChangeVaultPasswordBody::Store(uint8_t* p) const {
  // Unlike the relayed bodies, this layout has no inserted process id, so every offset is the
  // input's own.
  std::memset(p, 0, kSize);
  StorePasswordField(p + kMasterPassword, masterPassword);
  StorePasswordField(p + kNewPassword, newPassword);
  StoreUtf16Field(p + kImagePath, kImagePathBytes, imagePath);
  StoreVaultId(p + kVaultId, vaultId);
  StoreLe32(p + kWindow, window);
}

}  // namespace quillet
