/*
 * Reads and writes per-user numbers as REG_DWORD values under a key path built once from the fixed
 * vendor key and the program name.
 */
#include "desktop/app/profile_store.h"

#include "platform/registry.h"

namespace quillet {

ProfileStore::ProfileStore(std::string programName)
    : keyPath_(std::string("Software\\") + kRegistryKey + "\\" + programName) {}

uint32_t ProfileStore::GetInt(const std::string& section, const std::string& entry,
                              uint32_t fallback) const {
  // Each call builds its key from keyPath_ and the section, and no key object is kept between
  // calls.
  const platform::RegistryKey key(platform::Hive::CurrentUser, keyPath_ + "\\" + section);
  uint32_t value = 0;
  return key.GetDword(entry, &value) == platform::ERROR_SUCCESS ? value : fallback;
}

bool ProfileStore::WriteInt(const std::string& section, const std::string& entry,
                            uint32_t value) const {
  const platform::RegistryKey key(platform::Hive::CurrentUser, keyPath_ + "\\" + section);
  // Both steps must succeed; a failed Create skips SetDword.
  return key.Create() == platform::ERROR_SUCCESS &&
         key.SetDword(entry, value) == platform::ERROR_SUCCESS;
}

}  // namespace quillet
