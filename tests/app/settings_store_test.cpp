/*
 * Tests SettingsStore, the program's settings in a machine registry key, and ProfileStore, which
 * keeps numbers per user. Raw registry values are built by hand, written through RegistryKey and
 * compared with what the store reads and leaves behind. Missing or malformed values read as
 * defaults and are written back, while installer values are only read. One test runs a separate
 * settings tool as a user who cannot write the machine hive, and checks that its writes land in
 * the per-user virtual store.
 */
#include "desktop/app/settings_store.h"
#include "desktop/app/profile_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/error.h"
#include "platform/registry.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

using platform::RegistryValue;

// Little-endian four bytes, so 25 gives the bytes 25, 0, 0, 0.
RegistryValue Dword(uint32_t n) {
  return {platform::REG_DWORD, {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)}};
}

// Each ASCII character is followed by a zero byte and then a two-byte terminator, so "F3" gives 6
// bytes.
RegistryValue Sz(const std::string& ascii, uint32_t type = platform::REG_SZ) {
  RegistryValue value{type, {}};
  for (const char c : ascii) value.data.insert(value.data.end(), {uint8_t(c), 0});
  value.data.insert(value.data.end(), {0, 0});
  return value;
}

// Members are built in declaration order, so the scoped machine root is in place before key_ and
// settings_, which both refer to the same registry key.
class Settings : public ::testing::Test {
 protected:
  // Reads the raw stored value; a missing value fails the expectation and returns an empty value.
  RegistryValue Stored(const std::string& name) {
    RegistryValue value;
    EXPECT_EQ(key_.QueryValue(name, &value), platform::ERROR_SUCCESS) << name;
    return value;
  }
  // Creates the key first, because in a fresh root it may not exist yet.
  void Store(const std::string& name, const RegistryValue& value) {
    ASSERT_EQ(key_.Create(), platform::ERROR_SUCCESS);
    ASSERT_EQ(key_.SetValue(name, value.type, value.data), platform::ERROR_SUCCESS);
  }

  test::MachineRootScope root_;
  platform::RegistryKey key_{platform::Hive::LocalMachine, SettingsStore::kKeyPath};
  SettingsStore settings_;
};

TEST_F(Settings, ReadAllCreatesTheKeyAndEveryValueWithItsDefault) {
  EXPECT_EQ(key_.Open(), platform::ERROR_FILE_NOT_FOUND);
  settings_.ReadAll();
  const std::string vaults = root_.root() + "/data/Cofferix";
  const std::pair<const char*, RegistryValue> expected[] = {
      {"DefaultVaultPath", Sz(vaults)}, {"HotKey", Sz("None")},
      {"ShowInTray", Dword(0)},         {"CheckForUpdates", Dword(0)},
      {"LockALLDrives", Dword(1)},      {"LockAfterMin", Sz("None")},
      {"language", Sz("english")},      {"SMTPServer", Sz("smtp.example.com")},
      {"SMTPFrom", Sz("")},             {"SMTPPort", Dword(25)},
      {"SMTPLogin", Sz("")},            {"SMTPPassword", Sz("")},
      {"PerformSMTPAuth", Dword(0)},    {"SMTPAllowPlainAuth", Dword(0)},
  };
  // Enumeration gives values in creation order, which is the order ReadAll reads them.
  std::vector<std::pair<std::string, RegistryValue>> values;
  ASSERT_EQ(key_.EnumValues(&values), platform::ERROR_SUCCESS);
  ASSERT_EQ(values.size(), std::size(expected));
  for (size_t i = 0; i < values.size(); ++i) {  // created in the order they are read
    EXPECT_EQ(values[i].first, expected[i].first);
    EXPECT_EQ(values[i].second, expected[i].second) << expected[i].first;
  }
  // The installer's values get no default.
  EXPECT_EQ(settings_.Version(), "");
  // The installer's version value is not created, so querying it still gives ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(key_.QueryValue("version", &values[0].second), platform::ERROR_FILE_NOT_FOUND);
}

TEST_F(Settings, UnusableValuesReadAsTheDefaultAndAreRewritten) {
  // Each case stores a raw value, reads it through its getter and checks what remains in the
  // registry. Per the cases, HotKey holds up to 253 characters, SMTPServer 509 and language 1022,
  // and one more falls back to the default. Strings need REG_SZ or REG_EXPAND_SZ, an even byte
  // count and a terminating zero, and a number needs REG_DWORD with four bytes.
  const std::string long253(253, 'x');
  const struct {
    const char* name;
    RegistryValue stored;
    std::function<std::string(const SettingsStore&)> read;
    std::string expectedText;
    RegistryValue expectedStored;
  } cases[] = {
      {"ShowInTray", Sz("1"), [](auto& s) { return std::to_string(s.ShowInTray()); }, "0",
       Dword(0)},
      {"SMTPPort", {platform::REG_DWORD, {1, 2, 3}}, [](auto& s) { return std::to_string(s.SmtpPort()); },
       "25", Dword(25)},
      {"SMTPPort", Dword(587), [](auto& s) { return std::to_string(s.SmtpPort()); }, "587",
       Dword(587)},
      {"HotKey", Sz(std::string(254, 'x')), [](auto& s) { return s.HotKey(); }, "None",
       Sz("None")},
      {"HotKey", Sz(long253), [](auto& s) { return s.HotKey(); }, long253, Sz(long253)},
      {"HotKey", Sz("F3", platform::REG_EXPAND_SZ), [](auto& s) { return s.HotKey(); }, "F3",
       Sz("F3", platform::REG_EXPAND_SZ)},
      {"HotKey", {platform::REG_SZ, {'F', 0, '4', 0}}, [](auto& s) { return s.HotKey(); }, "None",
       Sz("None")},  // no terminating NUL
      {"HotKey", {platform::REG_SZ, {'F', 0, '4', 0, 0}}, [](auto& s) { return s.HotKey(); },
       "None", Sz("None")},  // odd byte count
      {"HotKey", {platform::REG_BINARY, {'F', 0, 0, 0}}, [](auto& s) { return s.HotKey(); },
       "None", Sz("None")},
      {"HotKey", Dword(5), [](auto& s) { return s.HotKey(); }, "None", Sz("None")},
      {"SMTPFrom", {platform::REG_SZ, {}}, [](auto& s) { return s.SmtpFrom(); }, "",
       {platform::REG_SZ, {}}},  // an empty value is empty text
      {"SMTPServer", Sz(std::string(509, 's')), [](auto& s) { return s.SmtpServer(); },
       std::string(509, 's'), Sz(std::string(509, 's'))},
      {"SMTPServer", Sz(std::string(510, 's')), [](auto& s) { return s.SmtpServer(); },
       "smtp.example.com", Sz("smtp.example.com")},
      {"language", Sz(std::string(1022, 'l')), [](auto& s) { return s.Language(); },
       std::string(1022, 'l'), Sz(std::string(1022, 'l'))},
      {"language", Sz(std::string(1023, 'l')), [](auto& s) { return s.Language(); }, "english",
       Sz("english")},
  };
  for (const auto& c : cases) {
    Store(c.name, c.stored);
    EXPECT_EQ(c.read(settings_), c.expectedText) << c.name;
    EXPECT_EQ(Stored(c.name), c.expectedStored) << c.name;
  }
}

TEST_F(Settings, WritesStoreTheirTypeAndReadBack) {
  settings_.SetCheckForUpdates(1);
  settings_.SetShowInTray(1);
  settings_.SetLockAllDrives(0);
  settings_.SetSmtpPort(2525);
  settings_.SetPerformSmtpAuth(1);
  settings_.SetHotKey("F12");
  settings_.SetLockAfterMin("30");
  settings_.SetDefaultVaultPath("/home/ada/Vaults");
  settings_.SetSmtpServer("mail.example.org");
  settings_.SetSmtpFrom("ada@example.org");
  settings_.SetSmtpLogin("ada");
  settings_.SetSmtpPassword("pässword");
  settings_.SetLanguage("/opt/quillet/Languages/deutsch.lng");

  EXPECT_EQ(settings_.CheckForUpdates(), 1u);
  EXPECT_EQ(settings_.ShowInTray(), 1u);
  EXPECT_EQ(settings_.LockAllDrives(), 0u);
  EXPECT_EQ(settings_.SmtpPort(), 2525u);
  EXPECT_EQ(settings_.PerformSmtpAuth(), 1u);
  EXPECT_EQ(settings_.HotKey(), "F12");
  EXPECT_EQ(settings_.LockAfterMin(), "30");
  EXPECT_EQ(settings_.DefaultVaultPath(), "/home/ada/Vaults");
  EXPECT_EQ(settings_.SmtpServer(), "mail.example.org");
  EXPECT_EQ(settings_.SmtpFrom(), "ada@example.org");
  EXPECT_EQ(settings_.SmtpLogin(), "ada");
  EXPECT_EQ(settings_.SmtpPassword(), "pässword");
  // SetLanguage is given a full path, but Language returns only the file name without its folder
  // or .lng.
  EXPECT_EQ(settings_.Language(), "deutsch");
  EXPECT_EQ(Stored("SMTPPort"), Dword(2525));
  EXPECT_EQ(Stored("HotKey"), Sz("F12"));
}

TEST_F(Settings, AutoLockTimeoutIsTheLeadingNumberOfMinutesInSeconds) {
  // The result is the leading digits after any spaces, times 60, and text without digits or with a
  // minus gives 0. For example "2x" is 2 minutes, so 120 seconds, and the largest 32-bit value
  // times 60 needs the 64-bit result.
  const std::pair<const char*, int64_t> cases[] = {
      {"None", 0}, {"10", 600}, {"abc", 0}, {"60", 3600}, {" 5", 300}, {"2x", 120},
      {"-3", 0},  // no negative time-out reaches the driver
      {"2147483647", 2147483647LL * 60},
  };
  for (const auto& [text, seconds] : cases) {
    settings_.SetLockAfterMin(text);
    EXPECT_EQ(settings_.AutoLockTimeoutSeconds(), seconds) << text;
  }
}

TEST_F(Settings, LanguagePathIsInTheProgramsLanguagesFolderWhetherOrNotItExists) {
  ::setenv("QUILLET_PROGRAM_DIR", (root_.root() + "/program").c_str(), 1);
  EXPECT_EQ(settings_.LanguagePath(), root_.root() + "/program/Languages/english.lng");
  settings_.SetLanguage("/elsewhere/klingon.lng");
  // Only the file name of the stored language is kept, and the folder is always the program's
  // Languages folder.
  EXPECT_EQ(settings_.LanguagePath(), root_.root() + "/program/Languages/klingon.lng");
  // A language value that is not a string falls back to english.
  Store("language", Dword(1));
  EXPECT_EQ(settings_.LanguagePath(), root_.root() + "/program/Languages/english.lng");
  ::unsetenv("QUILLET_PROGRAM_DIR");
}

TEST_F(Settings, InstallerValuesAreReadAsTheyAreAndNeverCreated) {
  Store("version", Sz("2.1.0"));
  Store("installPath", Sz(std::string(261, 'p')));
  EXPECT_EQ(settings_.Version(), "2.1.0");
  EXPECT_EQ(settings_.InstallPath(), "");  // longer than the 260 bytes the program keeps
}

// A user who may not write the machine hive: as root the tool runs as "nobody"; otherwise the
// registry folder is made read-only.
TEST_F(Settings, AUserWhoCannotWriteTheMachineHiveKeepsSettingsInTheVirtualStore) {
  namespace fs = std::filesystem;
  // The machine values are written before access is removed, so the tool first reads F1 from the
  // machine key.
  settings_.ReadAll();
  settings_.SetHotKey("F1");
  const fs::path registry = fs::path(root_.root()) / "machine" / "registry";
  std::string prefix;
  // As root, permission bits would not block writes, so the tool runs as uid and gid 65534, and
  // the root folders are opened so that user can reach them and write its config.
  if (::geteuid() == 0) {
    if (!test::HaveCommand("setpriv")) GTEST_SKIP() << "setpriv is needed to drop root";
    prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    fs::permissions(root_.root(), fs::perms(0755));
    fs::permissions(fs::path(root_.root()) / "config", fs::perms(0777));
  } else {
    fs::permissions(registry, fs::perms(0555));
  }
  const auto run = [&](const std::string& args) {
    std::string output;
    EXPECT_EQ(test::RunCommand(prefix + SETTINGS_TOOL + " " + args, &output), 0) << args;
    return output;
  };
  EXPECT_EQ(run("hotkey"), "F1\n");
  run("set-hotkey F9");
  run("set-port 465");
  EXPECT_EQ(run("hotkey"), "F9\n");
  EXPECT_EQ(run("port"), "465\n");
  // Restores write access to the registry folder before the store in this process reads the key
  // again.
  fs::permissions(registry, fs::perms(0755));

  // The machine's own values are untouched; the user's copies are in the virtual store.
  EXPECT_EQ(settings_.HotKey(), "F1");
  EXPECT_EQ(settings_.SmtpPort(), 25u);
  const std::string userHive = test::ReadFileText(root_.root() + "/config/quillet/user.reg");
  // The user's copies are stored in the user hive under the virtual store path for this key, with
  // port 465 written as hex 1d1.
  EXPECT_NE(userHive.find("[Software\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\Tervane\\Quillet]\n"
                          "\"HotKey\"=sz:\"F9\"\n\"SMTPPort\"=dword:000001d1\n"),
            std::string::npos)
      << userHive;
}

// GetInt returns the fallback when a value is missing, and WriteInt stores a DWORD in the
// current-user hive under the profile key plus the given section.
TEST(ProfileStore, KeepsNumbersPerUserUnderTheProgramsProfileKey) {
  test::MachineRootScope root;
  const ProfileStore profile;
  EXPECT_EQ(profile.GetInt("splt\\init_v3000", "VertSplitPos", 180), 180u);
  ASSERT_TRUE(profile.WriteInt("splt\\init_v3000", "VertSplitPos", 212));
  EXPECT_EQ(profile.GetInt("splt\\init_v3000", "VertSplitPos", 180), 212u);

  const platform::RegistryKey section(platform::Hive::CurrentUser,
                                      "Software\\Lockvale\\Cofferdesk\\splt\\init_v3000");
  uint32_t stored = 0;
  EXPECT_EQ(section.GetDword("VertSplitPos", &stored), platform::ERROR_SUCCESS);
  EXPECT_EQ(stored, 212u);
  // A value of another type reads as the fallback and stays as it is.
  ASSERT_EQ(section.SetString("HorizSplitPos", "90"), platform::ERROR_SUCCESS);
  // A string value reads as the fallback and, unlike in SettingsStore, is not rewritten.
  EXPECT_EQ(profile.GetInt("splt\\init_v3000", "HorizSplitPos", 7), 7u);
  std::string text;
  EXPECT_EQ(section.GetString("HorizSplitPos", &text), platform::ERROR_SUCCESS);
  EXPECT_EQ(text, "90");
}

}  // namespace
}  // namespace quillet
