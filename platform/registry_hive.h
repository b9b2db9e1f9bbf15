// One registry hive in memory, and its text form on disk (the format is described in
// docs/registry.md). Pure data work: no files, no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace quillet::platform::registry_detail {

// Key and value names compare without regard to ASCII case, as the registry does; the stored
// name keeps the case it was created with.
bool NamesEqual(std::string_view a, std::string_view b);
// The order subkeys are kept and enumerated in: case-insensitive, then by bytes.
bool NameLess(std::string_view a, std::string_view b);

// A path split at '\'; empty components (leading, doubled or trailing separators) are dropped.
std::vector<std::string> SplitKeyPath(std::string_view path);
// Key names of 1..255 bytes without control characters; anything else is refused with 87.
bool ValidKeyName(std::string_view name);
inline constexpr size_t kMaxValueNameBytes = 16383;

struct HiveKey {
  std::string name;
  std::vector<std::pair<std::string, RegistryValue>> values;  // in the order they were created
  std::vector<std::unique_ptr<HiveKey>> subkeys;              // sorted by NameLess

  HiveKey* FindSubkey(std::string_view child) const;
  HiveKey* AddSubkey(std::string_view child);  // returns the existing one when present
  bool RemoveSubkey(std::string_view child);
  const RegistryValue* FindValue(std::string_view valueName) const;
  void SetValue(std::string_view valueName, RegistryValue value);
  bool RemoveValue(std::string_view valueName);
};

class HiveTree {
 public:
  HiveTree() : root_(std::make_unique<HiveKey>()) {}

  HiveKey& root() { return *root_; }
  // The key at the given components, or null.
  HiveKey* Find(const std::vector<std::string>& components) const;
  // Creates the key and its missing parents; returns it.
  HiveKey* Create(const std::vector<std::string>& components);
  // Removes the key with everything below it; false when it was not there. The root cannot go.
  bool Remove(const std::vector<std::string>& components);

  // The hive's text form. Parse gives ERROR_BADDB for text that is not a hive, with `line` set to
  // the first line it could not take.
  std::string Serialize() const;
  static uint32_t Parse(std::string_view text, HiveTree* tree, size_t* line = nullptr);

 private:
  std::unique_ptr<HiveKey> root_;
};

// Conversions between UTF-8 and the UTF-16LE bytes of string values; false where the input is
// not well formed (unpaired surrogates, bad UTF-8), unless `lenient` turns unpaired surrogates
// into U+FFFD.
bool Utf16LeToUtf8(const uint8_t* data, size_t units, std::string* out, bool lenient = false);
bool Utf8ToUtf16Le(std::string_view text, std::vector<uint8_t>* out);

}  // namespace quillet::platform::registry_detail
