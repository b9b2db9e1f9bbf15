/*
 * Reads and writes the program's settings as values of one HKEY_LOCAL_MACHINE key, opening the
 * registry afresh for every call. The DWORD and string getters go through ReadDword and
 * ReadString, which write the default back whenever the stored value is missing or unusable. The
 * setters go through WriteDword and WriteString and drop any failure. The installer's values take
 * a separate path that only reads, and ReadAll relies on the getters' write-back to make every
 * program value exist.
 */
#include "desktop/app/settings_store.h"

#include "common/text.h"
#include "desktop/app/decimal_prefix.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/shell_folders.h"

namespace quillet {
namespace {

using platform::Hive;
using platform::RegistryKey;
using platform::RegistryValue;

// Opens the settings key for reading and writing, creating it when it is missing. False when
// neither works; the caller then goes on without the registry.
bool OpenSettingsKey(RegistryKey* key) {
  *key = RegistryKey(Hive::LocalMachine, SettingsStore::kKeyPath);
  // An existing key is opened as it is; only when that fails is the key created and then opened.
  if (key->Open() == platform::ERROR_SUCCESS) return true;
  return key->Create() == platform::ERROR_SUCCESS && key->Open() == platform::ERROR_SUCCESS;
}

uint32_t ReadDword(const char* name, uint32_t fallback) {
  RegistryKey key(Hive::LocalMachine, "");
  if (!OpenSettingsKey(&key)) return fallback;
  RegistryValue value;
  if (key.QueryValue(name, &value) == platform::ERROR_SUCCESS &&
      value.type == platform::REG_DWORD && value.data.size() == 4) {
    // The four bytes are little-endian: 19 00 00 00 gives 25.
    return uint32_t(value.data[0]) | uint32_t(value.data[1]) << 8 |
           uint32_t(value.data[2]) << 16 | uint32_t(value.data[3]) << 24;
  }
  // Reached for a missing value or one of another type or size, so a REG_SZ "25" is also
  // overwritten with the DWORD default. Nothing is written when the key could not be opened.
  key.SetDword(name, fallback);
  return fallback;
}

// The text of a string value when a reader with a buffer of `limit` UTF-16 units can use it.
bool UsableString(const RegistryValue& value, size_t limit, std::string* text) {
  if (value.type != platform::REG_SZ && value.type != platform::REG_EXPAND_SZ) return false;
  const auto& d = value.data;
  // With limit 254 this allows at most 508 bytes, which is 253 units and the NUL; an odd byte
  // count cannot hold whole UTF-16 units.
  if (d.size() > limit * 2 || d.size() % 2 != 0) return false;
  // A non-empty value must end in a NUL unit; an empty value is accepted and reads as empty text.
  if (!d.empty() && (d[d.size() - 2] != 0 || d[d.size() - 1] != 0)) return false;
  std::u16string units;
  for (size_t i = 0; i + 1 < d.size(); i += 2) {
    const char16_t unit = char16_t(d[i] | d[i + 1] << 8);
    // The text stops at the first NUL, so anything after an inner NUL is dropped. REG_EXPAND_SZ
    // text is taken as stored, with no variables expanded.
    if (unit == 0) break;
    units += unit;
  }
  *text = Utf16ToUtf8(units);
  return true;
}

std::string ReadString(const char* name, size_t limit, const std::string& fallback,
                       bool* defaulted = nullptr) {
  // `defaulted` stays true unless a usable value was read, including when the key could not be
  // opened.
  if (defaulted) *defaulted = true;
  RegistryKey key(Hive::LocalMachine, "");
  if (!OpenSettingsKey(&key)) return fallback;
  RegistryValue value;
  std::string text;
  if (key.QueryValue(name, &value) == platform::ERROR_SUCCESS &&
      UsableString(value, limit, &text)) {
    if (defaulted) *defaulted = false;
    return text;
  }
  // The default is written back only when the key opened; a failing write still yields the
  // default.
  key.SetString(name, fallback);
  return fallback;
}

void WriteDword(const char* name, uint32_t value) {
  RegistryKey key(Hive::LocalMachine, "");
  if (OpenSettingsKey(&key)) key.SetDword(name, value);
}

void WriteString(const char* name, const std::string& value) {
  RegistryKey key(Hive::LocalMachine, "");
  if (OpenSettingsKey(&key)) key.SetString(name, value);
}

// The installer's values, which the program reads into 261-byte buffers and never creates.
std::string ReadInstallerValue(const char* name) {
  // There is no OpenSettingsKey here, so a missing key or value is never created and reads as
  // empty.
  const RegistryKey key(Hive::LocalMachine, SettingsStore::kKeyPath);
  RegistryValue value;
  std::string text;
  if (key.QueryValue(name, &value) != platform::ERROR_SUCCESS) return "";
  // A limit derived from the data's own size always fits, so this checks only the type, an even
  // size and the final NUL. The 260 counts UTF-8 bytes of the decoded text.
  if (!UsableString(value, value.data.size() / 2 + 1, &text) || text.size() > 260) return "";
  return text;
}

}  // namespace

uint32_t SettingsStore::CheckForUpdates() const {
  return ReadDword("CheckForUpdates", kDefaultCheckForUpdates);
}
uint32_t SettingsStore::ShowInTray() const { return ReadDword("ShowInTray", kDefaultShowInTray); }
uint32_t SettingsStore::LockAllDrives() const {
  return ReadDword("LockALLDrives", kDefaultLockAllDrives);
}
uint32_t SettingsStore::SmtpPort() const { return ReadDword("SMTPPort", kDefaultSmtpPort); }
uint32_t SettingsStore::PerformSmtpAuth() const {
  return ReadDword("PerformSMTPAuth", kDefaultPerformSmtpAuth);
}
std::string SettingsStore::HotKey() const { return ReadString("HotKey", kShortLimit, kDefaultHotKey); }
std::string SettingsStore::LockAfterMin() const {
  return ReadString("LockAfterMin", kShortLimit, kDefaultLockAfterMin);
}
std::string SettingsStore::Language() const {
  return ReadString("language", kLanguageLimit, kDefaultLanguage);
}
std::string SettingsStore::DefaultVaultPath() const {
  // The default path is worked out again on every read that needs it.
  return ReadString("DefaultVaultPath", kShortLimit, DefaultVaultFolder());
}
std::string SettingsStore::SmtpServer() const {
  return ReadString("SMTPServer", kMailLimit, kDefaultSmtpServer);
}
std::string SettingsStore::SmtpFrom() const { return ReadString("SMTPFrom", kMailLimit, ""); }
std::string SettingsStore::SmtpLogin() const { return ReadString("SMTPLogin", kMailLimit, ""); }
std::string SettingsStore::SmtpPassword() const {
  return ReadString("SMTPPassword", kMailLimit, "");
}

void SettingsStore::SetCheckForUpdates(uint32_t value) const { WriteDword("CheckForUpdates", value); }
void SettingsStore::SetShowInTray(uint32_t value) const { WriteDword("ShowInTray", value); }
void SettingsStore::SetLockAllDrives(uint32_t value) const { WriteDword("LockALLDrives", value); }
void SettingsStore::SetSmtpPort(uint32_t value) const { WriteDword("SMTPPort", value); }
void SettingsStore::SetPerformSmtpAuth(uint32_t value) const { WriteDword("PerformSMTPAuth", value); }
uint32_t SettingsStore::SmtpAllowPlainAuth() const {
  return ReadDword("SMTPAllowPlainAuth", kDefaultSmtpAllowPlainAuth);
}
void SettingsStore::SetSmtpAllowPlainAuth(uint32_t value) const { WriteDword("SMTPAllowPlainAuth", value); }
void SettingsStore::SetHotKey(const std::string& value) const { WriteString("HotKey", value); }
void SettingsStore::SetLockAfterMin(const std::string& value) const {
  WriteString("LockAfterMin", value);
}
void SettingsStore::SetDefaultVaultPath(const std::string& value) const {
  WriteString("DefaultVaultPath", value);
}
void SettingsStore::SetSmtpServer(const std::string& value) const { WriteString("SMTPServer", value); }
void SettingsStore::SetSmtpFrom(const std::string& value) const { WriteString("SMTPFrom", value); }
void SettingsStore::SetSmtpLogin(const std::string& value) const { WriteString("SMTPLogin", value); }
void SettingsStore::SetSmtpPassword(const std::string& value) const {
  WriteString("SMTPPassword", value);
}

void SettingsStore::SetLanguage(const std::string& modulePath) const {
  // Keeps the base name without its extension: "/prog/Languages/german.lng" stores "german". With
  // no '/', find gives npos, npos plus one wraps to 0, and the whole name is kept.
  std::string name = modulePath.substr(modulePath.find_last_of('/') + 1);
  if (const size_t dot = name.find_last_of('.'); dot != std::string::npos) name.resize(dot);
  WriteString("language", name);
}

int64_t SettingsStore::AutoLockTimeoutSeconds() const {
  // A negative count of minutes is no time-out the driver could keep; it means no locking.
  const int64_t minutes = DecimalPrefix(LockAfterMin());
  // For example, "30" gives 1800; any count not above 0 gives 0, which means no automatic locking.
  return minutes > 0 ? minutes * 60 : 0;
}

std::string SettingsStore::LanguagePath() const {
  bool defaulted = false;
  const std::string name = ReadString("language", kLanguageLimit, kDefaultLanguage, &defaulted);
  const std::string folder = platform::JoinPath(platform::ProgramDir(), "Languages");
  // A missing or unusable "language" falls back to the default module's name; the file is not
  // checked to exist.
  return platform::JoinPath(folder, (defaulted ? std::string(kDefaultLanguage) : name) + ".lng");
}

std::string SettingsStore::DefaultVaultFolder() {
  return platform::JoinPath(platform::AppDataDir(), "Cofferix");
}

void SettingsStore::ReadAll() const {
  // Each getter writes its default when its value is missing or unusable. LanguagePath stands in
  // for Language and reads the same value. The installer's values are not read here, so none of
  // them is created.
  DefaultVaultPath();
  HotKey();
  ShowInTray();
  CheckForUpdates();
  LockAllDrives();
  LockAfterMin();
  LanguagePath();
  SmtpServer();
  SmtpFrom();
  SmtpPort();
  SmtpLogin();
  SmtpPassword();
  PerformSmtpAuth();
  SmtpAllowPlainAuth();
}

std::string SettingsStore::Version() const { return ReadInstallerValue("version"); }
std::string SettingsStore::InstallPath() const { return ReadInstallerValue("installPath"); }

}  // namespace quillet
