/*
 * Keeps program-wide settings as key/value lines in a UTF-16 file under the common
 * application-data folder, guarded by a lock. Load finds the file, seeding it from the installer's
 * copy, and Parse splits it into entries. Any failure marks the store in error with no entries.
 * Get and Set work only on the in-memory map.
 */
#include "desktop/app/program_settings.h"

#include <mutex>

#include "common/text.h"
#include "desktop/app/decimal_prefix.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/shell_folders.h"

namespace quillet {
namespace {

constexpr size_t kMaxInstallPathBytes = 2048;

std::string InstallPathFromRegistry(const std::string& keyPath) {
  const platform::RegistryKey key(platform::Hive::LocalMachine, keyPath);
  platform::RegistryValue value;
  // Only a string value of at most 2048 bytes is read; anything else gives an empty install path.
  if (key.QueryValue("installPath", &value) != platform::ERROR_SUCCESS ||
      value.type != platform::REG_SZ || value.data.size() > kMaxInstallPathBytes) {
    return "";
  }
  std::string text;
  key.GetString("installPath", &text);
  return text;
}

}  // namespace

ProgramSettings::ProgramSettings(const std::string& folder, const std::string& registryKey,
                                 const std::string& lockName)
    : lock_(lockName), registryKey_(registryKey) {
  std::string relative = folder;
  for (char& c : relative) {
    if (c == '\\') c = '/';
  }
  const std::string dir = platform::JoinPath(platform::CommonAppDataDir(), relative);
  platform::CreateDirectories(dir);
  filePath_ = platform::JoinPath(dir, kFileName);
  std::lock_guard guard(lock_);
  Load();
}

void ProgramSettings::Load() {
  // The registry is read only while installPath_ is empty, so a repeated Load keeps the first path
  // found.
  if (installPath_.empty()) installPath_ = InstallPathFromRegistry(registryKey_);
  std::vector<uint8_t> bytes;
  uint32_t error = platform::ReadWholeFile(filePath_, &bytes);
  if (error == platform::ERROR_FILE_NOT_FOUND) {
    // First use on this machine: start from the copy the installer left in its folder. The
    // name is joined without a separator, as the installer's path ends in one.
    platform::CopyFile(installPath_ + kFileName, filePath_);
    error = platform::ReadWholeFile(filePath_, &bytes);
  }
  // With no file and no installer copy, an empty file is written and the store starts empty, not
  // in error.
  if (error == platform::ERROR_FILE_NOT_FOUND || error == platform::ERROR_PATH_NOT_FOUND) {
    platform::WriteWholeFile(filePath_, {});
    entries_.clear();
    return;
  }
  if (error != platform::ERROR_SUCCESS) return Fail();
  Parse(bytes);
}

void ProgramSettings::Parse(const std::vector<uint8_t>& bytes) {
  entries_.clear();
  if (bytes.size() % 2 != 0) return Fail();  // not UTF-16 text
  std::u16string text;
  text.reserve(bytes.size() / 2);
  // Bytes are decoded little-endian: the pair 0x41, 0x00 becomes u'A'.
  for (size_t i = 0; i < bytes.size(); i += 2) text += char16_t(bytes[i] | bytes[i + 1] << 8);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(u"\r\n", pos);
    if (end == std::u16string::npos) end = text.size();
    const std::u16string_view line(text.data() + pos, end - pos);
    const size_t space = line.find(u' ');
    // A line with no space, or one starting with a space, fails the whole file. An empty line
    // fails too, since it has no space.
    if (space == std::u16string_view::npos || space == 0) return Fail();
    // The key is the text before the first space, and the value is the rest, which may hold
    // spaces; a repeated key keeps its last value.
    entries_[Utf16ToUtf8(line.substr(0, space))] = Utf16ToUtf8(line.substr(space + 1));
    pos = end + 2;
  }
}

void ProgramSettings::Fail() {
  error_ = true;
  entries_.clear();
}

std::string ProgramSettings::Get(const std::string& key) {
  std::lock_guard guard(lock_);
  const auto it = entries_.find(key);
  return it == entries_.end() ? std::string() : it->second;
}

bool ProgramSettings::Set(const std::string& key, const std::string& value) {
  std::lock_guard guard(lock_);
  // Keys with spaces or line breaks and values with line breaks are refused, because Parse splits
  // lines at CRLF and keys at the first space.
  if (key.empty() || key.find_first_of(" \r\n") != std::string::npos ||
      value.find_first_of("\r\n") != std::string::npos) {
    return false;
  }
  entries_[key] = value;
  return true;
}

uint32_t CountLoginShown(ProgramSettings& settings) {
  const uint32_t count = uint32_t(DecimalPrefix(settings.Get("numLoginShown"))) + 1;
  settings.Set("numLoginShown", std::to_string(count));
  return count;
}

}  // namespace quillet
