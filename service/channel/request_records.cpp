#include "service/channel/request_records.h"

#include <algorithm>
#include <cstring>

namespace quillet {

std::u16string LoadUtf16Field(const uint8_t* p, size_t fieldBytes) {
  std::u16string text;
  for (size_t i = 0; i + 1 < fieldBytes; i += 2) {
    const char16_t unit = char16_t(LoadLe16(p + i));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

std::string LoadPasswordField(const uint8_t* p) {
  const size_t limit = kPasswordField - 1;
  const auto* end = static_cast<const uint8_t*>(std::memchr(p, 0, limit));
  return std::string(reinterpret_cast<const char*>(p), end ? size_t(end - p) : limit);
}

VaultIdBytes LoadVaultId(const uint8_t* p) {
  VaultIdBytes id;
  std::copy_n(p, id.size(), id.begin());
  return id;
}

void StoreUtf16Field(uint8_t* p, size_t fieldBytes, std::u16string_view text) {
  std::memset(p, 0, fieldBytes);
  const size_t units = std::min(text.size(), fieldBytes / 2 - 1);
  for (size_t i = 0; i < units; ++i) StoreLe16(p + 2 * i, uint16_t(text[i]));
}

void StorePasswordField(uint8_t* p, std::string_view password) {
  std::memset(p, 0, kPasswordField);
  std::memcpy(p, password.data(), std::min(password.size(), kPasswordField - 1));
}

void StoreMethodInfo(uint8_t* p, const MethodInfo& info) {
  using R = MethodInfoRecord;
  for (size_t i = 0; i < R::kNameUnits; ++i) StoreLe16(p + R::kName + 2 * i, uint16_t(info.Name[i]));
  StoreLe32(p + R::kDefaultKeyLength, info.DefaultKeyLength);
  StoreLe32(p + R::kMinKeyLength, info.MinKeyLength);
  StoreLe32(p + R::kMaxKeyLength, info.MaxKeyLength);
  StoreLe32(p + R::kKeyLengthStep, info.KeyLengthStep);
  StoreLe32(p + R::kIvLength, info.IvLength);
}

MethodInfo LoadMethodInfo(const uint8_t* p) {
  using R = MethodInfoRecord;
  MethodInfo info{};
  for (size_t i = 0; i < R::kNameUnits; ++i) info.Name[i] = char16_t(LoadLe16(p + R::kName + 2 * i));
  info.DefaultKeyLength = LoadLe32(p + R::kDefaultKeyLength);
  info.MinKeyLength = LoadLe32(p + R::kMinKeyLength);
  info.MaxKeyLength = LoadLe32(p + R::kMaxKeyLength);
  info.KeyLengthStep = LoadLe32(p + R::kKeyLengthStep);
  info.IvLength = LoadLe32(p + R::kIvLength);
  return info;
}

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
  std::copy(vaultId.begin(), vaultId.end(), p + kVaultId);
  StoreLe32(p + kProcessId, processId);
  StoreLe32(p + kWindow, window);
}

VolumeIoBody VolumeIoBody::Load(std::span<const uint8_t> body) {
  const uint8_t* p = body.data();
  return {char16_t(LoadLe16(p + kLetter)), LoadLe64(p + kOffset), LoadLe32(p + kLength)};
}

void VolumeIoBody::Store(uint8_t* p) const {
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
  std::memset(p, 0, kSize);
  StorePasswordField(p + kMasterPassword, masterPassword);
  StorePasswordField(p + kNewPassword, newPassword);
  StoreUtf16Field(p + kImagePath, kImagePathBytes, imagePath);
  std::copy(vaultId.begin(), vaultId.end(), p + kVaultId);
  StoreLe32(p + kWindow, window);
}

}  // namespace quillet
