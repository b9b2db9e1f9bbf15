/*
 * Maps each setting's registry name to a reader and a checking writer over SettingsStore, from one
 * static table built on first use. Lookups go through Find, a case-insensitive linear search, so
 * the public functions accept any spelling and work with the table's own. Each writer runs its
 * check first and calls the store's setter only when the check returns nothing; a returned text is
 * the refusal, and nothing is written then.
 */
#include "desktop/app/setting_values.h"

#include <algorithm>
#include <functional>

#include "common/text.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace quillet {
namespace {

// Only the exact texts "0" and "1" pass; "01", " 1" or "true" are refused.
std::optional<std::string> CheckFlag(const std::string& value, uint32_t* flag) {
  if (value == "0" || value == "1") {
    *flag = value == "1" ? 1 : 0;
    return std::nullopt;
  }
  return "takes 0 or 1";
}

// A text its reader can take back: the reader's buffer holds `limit` UTF-16 units with the NUL.
std::optional<std::string> CheckText(const std::string& value, size_t limit) {
  if (value.find('\0') != std::string::npos) return "takes no NUL character";
  // Counted in UTF-16 units plus the NUL. With limit 254, 253 units pass, and a character outside
  // the Basic Multilingual Plane takes two units.
  if (Utf8ToUtf16(value).size() + 1 > limit) {
    return "takes at most " + std::to_string(limit - 1) + " characters";
  }
  return std::nullopt;
}

std::optional<std::string> CheckChoice(const std::string& value, const std::vector<std::string>& choices,
                                       std::string* chosen) {
  for (const auto& choice : choices) {
    // Case is ignored, but the list's spelling is what gets stored: "f5" is stored as "F5".
    if (EqualsIgnoreCase(value, choice)) {
      *chosen = choice;
      return std::nullopt;
    }
  }
  std::string list;
  // Joins the choices with commas and a final "or"; for the lock list the refusal reads "takes
  // None, 1, 2, 3, 5, 10, 30 or 60".
  for (size_t i = 0; i < choices.size(); ++i) list += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + choices[i];
  return "takes " + list;
}

// One table row: the name as the registry spells it, a reader giving text, and a writer returning
// nothing on success or the refusal otherwise.
struct Setting {
  const char* name;
  std::function<std::string(const SettingsStore&)> read;
  // Empty for a value the program only reads.
  std::function<std::optional<std::string>(const SettingsStore&, const std::string&)> write;
};

// Builders of table functions that call a SettingsStore member through the member pointer they
// capture. The readers give numbers in decimal and texts as read.
template <class Set>
auto FlagWriter(Set set) {
  return [set](const SettingsStore& store, const std::string& value) -> std::optional<std::string> {
    uint32_t flag = 0;
    if (auto refusal = CheckFlag(value, &flag)) return refusal;
    (store.*set)(flag);
    return std::nullopt;
  };
}

template <class Set>
auto TextWriter(Set set, size_t limit) {
  return [set, limit](const SettingsStore& store, const std::string& value) -> std::optional<std::string> {
    if (auto refusal = CheckText(value, limit)) return refusal;
    (store.*set)(value);
    return std::nullopt;
  };
}

template <class Get>
auto NumberReader(Get get) {
  return [get](const SettingsStore& store) { return std::to_string((store.*get)()); };
}

template <class Get>
auto TextReader(Get get) {
  return [get](const SettingsStore& store) { return (store.*get)(); };
}

const std::vector<Setting>& Settings() {
  using S = SettingsStore;
  // Built once; the order of rows here is the order SettingNames reports.
  static const std::vector<Setting> all = {
      {"CheckForUpdates", NumberReader(&S::CheckForUpdates), FlagWriter(&S::SetCheckForUpdates)},
      {"ShowInTray", NumberReader(&S::ShowInTray), FlagWriter(&S::SetShowInTray)},
      {"LockALLDrives", NumberReader(&S::LockAllDrives), FlagWriter(&S::SetLockAllDrives)},
      {"SMTPPort", NumberReader(&S::SmtpPort),
       [](const S& store, const std::string& value) -> std::optional<std::string> {
         uint32_t port = 0;
         if (auto refusal = CheckSmtpPortText(value, &port)) return refusal;
         store.SetSmtpPort(port);
         return std::nullopt;
       }},
      {"PerformSMTPAuth", NumberReader(&S::PerformSmtpAuth), FlagWriter(&S::SetPerformSmtpAuth)},
      // Whether the SMTP login may go unencrypted to another machine (the Email page's check box).
      {"SMTPAllowPlainAuth", NumberReader(&S::SmtpAllowPlainAuth), FlagWriter(&S::SetSmtpAllowPlainAuth)},
      {"HotKey", TextReader(&S::HotKey),
       [](const S& store, const std::string& value) -> std::optional<std::string> {
         std::string chosen;
         if (auto refusal = CheckChoice(value, HotKeyChoices(), &chosen)) return refusal;
         store.SetHotKey(chosen);
         return std::nullopt;
       }},
      {"LockAfterMin", TextReader(&S::LockAfterMin),
       [](const S& store, const std::string& value) -> std::optional<std::string> {
         std::string chosen;
         if (auto refusal = CheckChoice(value, LockAfterMinChoices(), &chosen)) return refusal;
         store.SetLockAfterMin(chosen);
         return std::nullopt;
       }},
      {"language", TextReader(&S::Language),
       [](const S& store, const std::string& value) -> std::optional<std::string> {
         // The value is a base name: "german" must name Languages/german.lng in the program
         // folder, and a '/' is refused. The full path goes to SetLanguage, which stores only the
         // base name again.
         const std::string folder = platform::JoinPath(platform::ProgramDir(), "Languages");
         const std::string module = platform::JoinPath(folder, value + ".lng");
         if (value.empty() || value.find('/') != std::string::npos || !platform::FileExists(module)) {
           return "takes the name of a language module in " + folder + " (without .lng)";
         }
         store.SetLanguage(module);
         return std::nullopt;
       }},
      {"DefaultVaultPath", TextReader(&S::DefaultVaultPath),
       [](const S& store, const std::string& value) -> std::optional<std::string> {
         // A relative folder would make every image path the wizard proposes a relative one.
         if (platform::IsRelativePath(value)) return "takes an absolute folder path";
         // Checked against the same 254-unit buffer that the DefaultVaultPath reader uses.
         if (auto refusal = CheckText(value, S::kShortLimit)) return refusal;
         store.SetDefaultVaultPath(value);
         return std::nullopt;
       }},
      {"SMTPServer", TextReader(&S::SmtpServer), TextWriter(&S::SetSmtpServer, S::kMailLimit)},
      {"SMTPFrom", TextReader(&S::SmtpFrom), TextWriter(&S::SetSmtpFrom, S::kMailLimit)},
      {"SMTPLogin", TextReader(&S::SmtpLogin), TextWriter(&S::SetSmtpLogin, S::kMailLimit)},
      {"SMTPPassword", TextReader(&S::SmtpPassword), TextWriter(&S::SetSmtpPassword, S::kMailLimit)},
      {"version", TextReader(&S::Version), {}},
      {"installPath", TextReader(&S::InstallPath), {}},
  };
  return all;
}

const Setting* Find(const std::string& name) {
  // Returns the first row whose name equals `name` regardless of case, or nothing when none does.
  for (const auto& setting : Settings()) {
    if (EqualsIgnoreCase(name, setting.name)) return &setting;
  }
  return nullptr;
}

}  // namespace

const std::vector<SettingName>& SettingNames() {
  static const std::vector<SettingName> names = [] {
    std::vector<SettingName> list;
    // A row is writable exactly when it has a writer, which leaves only the installer's two rows
    // read-only.
    for (const auto& setting : Settings()) list.push_back({setting.name, bool(setting.write)});
    return list;
  }();
  return names;
}

std::optional<std::string> FindSettingName(const std::string& name) {
  const Setting* setting = Find(name);
  if (setting == nullptr) return std::nullopt;
  return std::string(setting->name);
}

std::string ReadSettingText(const SettingsStore& store, const std::string& name) {
  const Setting* setting = Find(name);
  return setting == nullptr ? std::string() : setting->read(store);
}

std::optional<std::string> WriteSettingText(const SettingsStore& store, const std::string& name,
                                            const std::string& value) {
  const Setting* setting = Find(name);
  if (setting == nullptr) return "is no setting";
  // The installer's rows have no writer, so their refusal differs from the one for an unknown
  // name.
  if (!setting->write) return "is written by the installer and only read by the program";
  return setting->write(store, value);
}

const std::vector<std::string>& HotKeyChoices() {
  static const std::vector<std::string> choices = {"None", "F1", "F2", "F3", "F4", "F5", "F6",
                                                   "F7", "F8", "F9", "F10", "F11", "F12"};
  return choices;
}

const std::vector<std::string>& LockAfterMinChoices() {
  static const std::vector<std::string> choices = {"None", "1", "2", "3", "5", "10", "30", "60"};
  return choices;
}

std::optional<std::string> CheckSmtpPortText(const std::string& text, uint32_t* port) {
  // Only ASCII digits pass; a sign, a space or empty text is refused before any number is formed.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return "Please enter a positive integer.";
  }
  // Leading zeros are dropped before the length check. "00080" becomes "80" and gives 80, "0000"
  // becomes empty and gives 0, and "10000" keeps five digits and is refused.
  const std::string digits = text.substr(std::min(text.find_first_not_of('0'), text.size()));
  if (digits.size() > 4) return "Please enter an integer between 0 and 9999.";
  *port = digits.empty() ? 0 : uint32_t(std::stoul(digits));
  return std::nullopt;
}

platform::Win32Error SendAutoLockTimeout(const SettingsStore& store, VaultBackend& backend) {
  // Sends seconds as AutoLockTimeoutSeconds gives them: "30" sends 1800, and a value that gives no
  // positive count sends 0.
  return backend.SetIdleTime(uint64_t(store.AutoLockTimeoutSeconds()));
}

}  // namespace quillet
