// The registry: HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER as two text hives.
//
// The machine hive is `registry/machine.reg` under the machine root, the user hive
// `$XDG_CONFIG_HOME/quillet/user.reg` (default ~/.config). A key is named by its hive and a path
// whose components are separated by '\' ("SOFTWARE\\Tervane\\Quillet"); names compare without
// regard to ASCII case and keep the case they were created with. There are no handles: every
// call reads the hive whole, and every change writes it whole to a temporary file renamed into
// place, under an exclusive lock on the hive, so calls from several processes never lose each
// other's changes.
//
// A caller that cannot write the machine hive sees it through the user's virtual store: changes
// under HKEY_LOCAL_MACHINE\SOFTWARE go to the user hive below
// `Software\Classes\VirtualStore\MACHINE\SOFTWARE\...`, and reads look there first.
//
// Every call returns a Win32 error code: 0, ERROR_FILE_NOT_FOUND (2) for a missing key or value,
// ERROR_ACCESS_DENIED (5) where the hive cannot be written, ERROR_INVALID_PARAMETER (87) for a bad
// name, ERROR_UNSUPPORTED_TYPE (1630) for a value of another type than asked, ERROR_BADDB (1009)
// for a hive file that is not a hive (it is then left as it is), or a file error.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace quillet::platform {

enum class Hive { LocalMachine, CurrentUser };

// Value types, numbered as stored hives and the system's logic know them.
inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;

// A value's type and its bytes as the registry holds them: REG_DWORD is 4 bytes little-endian,
// REG_SZ and REG_EXPAND_SZ are UTF-16LE with the terminating NUL. Data that breaks these rules
// (an odd length, a missing NUL) is kept as it was written.
struct RegistryValue {
  uint32_t type = REG_NONE;
  std::vector<uint8_t> data;
  friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

class RegistryKey {
 public:
  RegistryKey(Hive hive, std::string path) : hive_(hive), path_(std::move(path)) {}

  Hive hive() const { return hive_; }
  const std::string& path() const { return path_; }
  RegistryKey Subkey(std::string_view name) const;

  // 0 when the key exists, ERROR_FILE_NOT_FOUND when it does not.
  uint32_t Open() const;
  // Creates the key with any missing parents; 0 also when it already exists.
  uint32_t Create() const;

  // The key must exist (ERROR_FILE_NOT_FOUND otherwise).
  uint32_t QueryValue(std::string_view name, RegistryValue* value) const;
  uint32_t SetValue(std::string_view name, uint32_t type, std::span<const uint8_t> data) const;

  uint32_t GetDword(std::string_view name, uint32_t* value) const;
  uint32_t SetDword(std::string_view name, uint32_t value) const;
  // REG_SZ or REG_EXPAND_SZ as UTF-8, up to the first NUL.
  uint32_t GetString(std::string_view name, std::string* text) const;
  uint32_t SetString(std::string_view name, std::string_view text, uint32_t type = REG_SZ) const;

  uint32_t DeleteValue(std::string_view name) const;
  // The key with its values and every key below it.
  uint32_t DeleteTree() const;

  // Names of the direct subkeys in case-insensitive order.
  uint32_t EnumSubkeys(std::vector<std::string>* names) const;
  // Names and values in the order the values were created.
  uint32_t EnumValues(std::vector<std::pair<std::string, RegistryValue>>* values) const;

 private:
  Hive hive_;
  std::string path_;
};

// The file that holds a hive.
std::string HivePath(Hive hive);
// Whether this process may change the machine hive; when it may not, writes under SOFTWARE are
// virtualised into the user hive.
bool MachineHiveWritable();
// Where a machine key under SOFTWARE lives in the user hive when virtualised; empty for a path
// outside SOFTWARE.
std::string VirtualStorePath(std::string_view machinePath);

}  // namespace quillet::platform
