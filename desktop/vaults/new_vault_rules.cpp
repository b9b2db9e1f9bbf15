/*
 * Holds the new-vault wizard's checks and proposals as free functions. They propose the vault
 * folder and the first free image name, validate the path and password pages, and derive the
 * key-length fields. They also parse the numeric edits and map method names and image paths to
 * description ids and labels. None keeps state; the file system is queried on each call.
 */
#include "desktop/vaults/new_vault_rules.h"

#include <algorithm>

#include "desktop/app/password_rules.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace quillet {
namespace {

std::string WithSlash(std::string folder) {
  // An empty folder text becomes "/".
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

bool Exists(const std::string& path) { return platform::FileExists(path) || platform::DirectoryExists(path); }

}  // namespace

std::string PrepareVaultFolder(const SettingsStore& settings) {
  const std::string folder = WithSlash(settings.DefaultVaultPath());
  // The result of CreateDirectories is ignored; a folder that could not be made surfaces later in
  // CheckImagePath.
  platform::CreateDirectories(folder);
  return folder;
}

std::string FirstFreeImagePath(const std::string& folder) {
  const std::string base = WithSlash(folder);
  // Numbering starts at 1 and stops at the first name that is neither a file nor a folder: with
  // Vault1.cfx and Vault2.cfx present, Vault3.cfx is returned.
  for (uint64_t number = 1;; ++number) {
    std::string path = base + "Vault" + std::to_string(number) + ".cfx";
    if (!Exists(path)) return path;
  }
}

std::optional<Message> CheckImagePath(const std::string& path) {
  const auto refuse = [](uint32_t id) { return Message::FromString(id, CaptionRole::Error, MessageIcon::Error); };
  // The checks run in this order: relative path, then existing folder, then existing file. The
  // first one that applies is reported.
  if (platform::IsRelativePath(path)) return refuse(kEnterValidImagePath);
  if (platform::DirectoryExists(path)) return refuse(kPathIsFolder);
  if (platform::FileExists(path)) return refuse(kImagePathExists);
  return std::nullopt;
}

std::optional<Message> CheckVaultPassword(bool setLocalPassword, const std::u16string& password,
                                          const std::u16string& confirmation) {
  if (!setLocalPassword) return std::nullopt;
  // Length is counted in UTF-16 code units. The confirmation is compared only once the length
  // passes.
  if (password.size() < kMinimumPasswordLength) return Message::FromString(kPasswordTooShort);
  if (confirmation != password) return Message::FromString(kConfirmationDiffers);
  return std::nullopt;
}

KeyLengthFields KeyLengthFieldsFor(const MethodInfo& method, const LanguageStrings& strings) {
  KeyLengthFields fields;
  // MethodInfo gives key lengths in bytes, so each is times 8: 16 to 32 bytes show as 128 to 256
  // bits.
  fields.minimumBits = method.MinKeyLength * 8;
  fields.maximumBits = method.MaxKeyLength * 8;
  fields.defaultBits = method.DefaultKeyLength * 8;
  // The step is widened to 64 bits before multiplying, and is written after the localized hint
  // text.
  fields.hint = strings.Text(kKeyLengthDivisibleBy) + " " + std::to_string(uint64_t(method.KeyLengthStep) * 8);
  return fields;
}

bool KeyLengthAllowed(uint64_t bits, const MethodInfo& method) { return KeyBitsOffered(method, bits); }

std::optional<uint32_t> ParseUnsigned(const std::string& text) {
  // Empty text and any non-digit, a sign or blank included, are refused.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  uint64_t value = 0;
  for (const char c : text) {
    value = value * 10 + uint64_t(c - '0');
    // The check after each digit keeps value at most UINT32_MAX before the next multiply, so it
    // cannot overflow: "4294967296" is refused at its last digit.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return uint32_t(value);
}

std::optional<uint32_t> MethodDescription(const std::u16string& methodName) {
  if (methodName == u"AES") return 2139;
  if (methodName == u"Blowfish") return 2140;
  if (methodName == u"Triple DES") return 2141;
  return std::nullopt;
}

std::string ImageBaseName(const std::string& imagePath) {
  // find_last_of returns npos when there is no '/', and npos + 1 wraps to 0, so the whole text is
  // kept.
  std::string name = imagePath.substr(imagePath.find_last_of('/') + 1);
  // Only the last extension goes, and a leading dot stays: "dir/Vault1.cfx" gives "Vault1",
  // "x.tar.gz" gives "x.tar", ".cfx" stays ".cfx".
  if (const size_t dot = name.find_last_of('.'); dot != std::string::npos && dot != 0) name.resize(dot);
  return name;
}

}  // namespace quillet
