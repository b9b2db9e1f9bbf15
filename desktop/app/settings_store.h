// Cofferdesk's machine-wide settings: values under HKEY_LOCAL_MACHINE\SOFTWARE\Tervane\Quillet.
//
// Every read opens the key (creating it when missing), and a value that is missing or unusable
// (wrong type, a string too long for its reader's buffer, an odd byte count, no terminating NUL)
// is rewritten with its default, which the read then yields. Nothing is cached: every call goes to
// the registry. Registry failures are silent; reads then yield the default.
#pragma once

#include <cstdint>
#include <string>

namespace quillet {

class SettingsStore {
 public:
  static constexpr const char* kKeyPath = "SOFTWARE\\Tervane\\Quillet";

  // Defaults of the values the program creates.
  static constexpr uint32_t kDefaultCheckForUpdates = 0;
  static constexpr uint32_t kDefaultShowInTray = 0;
  static constexpr uint32_t kDefaultLockAllDrives = 1;
  static constexpr uint32_t kDefaultSmtpPort = 25;
  static constexpr uint32_t kDefaultPerformSmtpAuth = 0;
  // "SMTPAllowPlainAuth": send the SMTP login over an unencrypted connection to another machine.
  static constexpr uint32_t kDefaultSmtpAllowPlainAuth = 0;
  static constexpr const char* kDefaultHotKey = "None";
  static constexpr const char* kDefaultLockAfterMin = "None";
  static constexpr const char* kDefaultLanguage = "english";
  static constexpr const char* kDefaultSmtpServer = "smtp.example.com";

  // Buffer sizes of the string readers, in UTF-16 units including the terminating NUL; a stored
  // string that does not fit is unusable.
  static constexpr size_t kShortLimit = 254;     // HotKey, LockAfterMin, DefaultVaultPath
  static constexpr size_t kMailLimit = 510;      // SMTPServer, SMTPFrom, SMTPLogin, SMTPPassword
  static constexpr size_t kLanguageLimit = 1023;

  uint32_t CheckForUpdates() const;
  uint32_t ShowInTray() const;
  uint32_t LockAllDrives() const;
  uint32_t SmtpPort() const;
  uint32_t PerformSmtpAuth() const;
  uint32_t SmtpAllowPlainAuth() const;
  std::string HotKey() const;
  std::string LockAfterMin() const;
  std::string Language() const;
  std::string DefaultVaultPath() const;
  std::string SmtpServer() const;
  std::string SmtpFrom() const;
  std::string SmtpLogin() const;
  std::string SmtpPassword() const;

  void SetCheckForUpdates(uint32_t value) const;
  void SetShowInTray(uint32_t value) const;
  void SetLockAllDrives(uint32_t value) const;
  void SetSmtpPort(uint32_t value) const;
  void SetPerformSmtpAuth(uint32_t value) const;
  void SetSmtpAllowPlainAuth(uint32_t value) const;
  void SetHotKey(const std::string& value) const;
  void SetLockAfterMin(const std::string& value) const;
  // Takes the full path of the chosen language module and stores its base name.
  void SetLanguage(const std::string& modulePath) const;
  void SetDefaultVaultPath(const std::string& value) const;
  void SetSmtpServer(const std::string& value) const;
  void SetSmtpFrom(const std::string& value) const;
  void SetSmtpLogin(const std::string& value) const;
  void SetSmtpPassword(const std::string& value) const;

  // "LockAfterMin" in seconds: its leading number times 60, 0 ("None") for no automatic locking.
  int64_t AutoLockTimeoutSeconds() const;
  // `Languages/<language>.lng` in the program folder, whether or not the file exists.
  std::string LanguagePath() const;
  // The default of "DefaultVaultPath": the application-data folder and "Cofferix".
  static std::string DefaultVaultFolder();

  // Reads every setting once, so that every value exists afterwards.
  void ReadAll() const;

  // Values the installer writes; read as they are, with no default created. Empty when missing
  // or longer than the 260 bytes the program keeps.
  std::string Version() const;
  std::string InstallPath() const;
};

}  // namespace quillet
