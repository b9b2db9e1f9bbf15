// The per-machine settings file: a small key/value list in `settings.blf` below the common
// application-data folder, guarded by a named lock that every process of the program shares.
// Its only entry in use is the login counter "numLoginShown".
//
// File format: UTF-16LE without a byte-order mark, one entry a line, lines separated by CR LF;
// a line is the key, one space, the value. A key is non-empty and holds no space, CR or LF; a
// value holds no CR or LF. Changes live in memory only: the program never writes the file back.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/named_lock.h"

namespace quillet {

class ProgramSettings {
 public:
  // What the application passes: the folder below the common application-data folder, the
  // registry key (below HKEY_LOCAL_MACHINE) holding "installPath", and the lock's name.
  static constexpr const char* kFolder = "SOFTWARE\\Tervane\\Quillet";
  static constexpr const char* kRegistryKey = "Quillet";
  static constexpr const char* kLockName = "{EF3BF884-E780-404a-BA90-D224F5BF9446}";
  static constexpr const char* kFileName = "settings.blf";

  // Loads the file under the lock. `folder` may use '\' or '/' between its parts.
  explicit ProgramSettings(const std::string& folder = kFolder,
                           const std::string& registryKey = kRegistryKey,
                           const std::string& lockName = kLockName);

  // The value stored for `key`, or empty text.
  std::string Get(const std::string& key);
  // Refuses an empty key, a key with a space, CR or LF, and a value with CR or LF.
  bool Set(const std::string& key, const std::string& value);

  const std::string& FilePath() const { return filePath_; }
  const std::string& InstallPath() const { return installPath_; }
  // Set when the file could not be read or parsed; the map is then empty.
  bool HasError() const { return error_; }

 private:
  void Load();
  void Parse(const std::vector<uint8_t>& bytes);
  void Fail();

  platform::NamedLock lock_;
  std::string registryKey_;
  std::string filePath_;
  std::string installPath_;
  std::map<std::string, std::string> entries_;
  bool error_ = false;
};

// The login dialog's counter: "numLoginShown" read by its leading number, plus one, stored back
// as unsigned decimal. Returns the new count.
uint32_t CountLoginShown(ProgramSettings& settings);

}  // namespace quillet
