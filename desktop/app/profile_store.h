// The per-user profile: numbers the program keeps for each user, under
// HKEY_CURRENT_USER\Software\Lockvale\<program name>\<section>. The splitter between the vault
// tree and the file list keeps its position here.
#pragma once

#include <cstdint>
#include <string>

namespace quillet {

class ProfileStore {
 public:
  static constexpr const char* kRegistryKey = "Lockvale";
  // The base name of the desktop program's file.
  static constexpr const char* kProgramName = "Cofferdesk";

  explicit ProfileStore(std::string programName = kProgramName);

  // The stored REG_DWORD, or `fallback` when the value is missing or of another type; nothing is
  // written. A section may name nested keys ("splt\init_v1234").
  uint32_t GetInt(const std::string& section, const std::string& entry, uint32_t fallback) const;
  // Creates the section when needed; false when the value could not be stored.
  bool WriteInt(const std::string& section, const std::string& entry, uint32_t value) const;

 private:
  std::string keyPath_;
};

}  // namespace quillet
