// The settings by their registry names: reading as text and writing with the Preferences rules.
#include "desktop/app/setting_values.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/file.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

// The cases share one store, so each case reads back what the cases before it left. A refused
// write therefore reads as the last accepted value: "ShowInTray"=2 reads "0" because the case
// before it stored "0".
TEST(SettingValues, WritesKeepTheDialogsRules) {
  test::MachineRootScope root;
  test::TempDir programs;
  ::setenv("QUILLET_PROGRAM_DIR", programs.path().c_str(), 1);
  // The "deutsch" case is accepted only because a matching .lng file exists in the program folder
  // named by the variable set above. "klingon" has no file there and is refused.
  platform::CreateDirectories(programs / "Languages");
  test::WriteFileText(programs / "Languages/deutsch.lng", "1000\tDeutsch\n");
  const SettingsStore store;

  struct Case {
    const char* name;
    const char* value;
    bool accepted;
    const char* stored;  // what reads back afterwards
  } cases[] = {
      {"ShowInTray", "1", true, "1"},
      {"showintray", "0", true, "0"},  // names in any case, as the registry takes them
      {"ShowInTray", "2", false, "0"},
      {"CheckForUpdates", "yes", false, "0"},
      {"LockALLDrives", "0", true, "0"},
      {"PerformSMTPAuth", "1", true, "1"},
      {"HotKey", "F12", true, "F12"},
      {"HotKey", "f5", true, "F5"},
      {"HotKey", "F13", false, "F5"},
      {"LockAfterMin", "10", true, "10"},
      {"LockAfterMin", "4", false, "10"},
      {"LockAfterMin", "none", true, "None"},
      {"SMTPPort", "587", true, "587"},
      {"SMTPPort", "9999", true, "9999"},
      {"SMTPPort", "25000", false, "9999"},
      {"SMTPPort", "-1", false, "9999"},
      {"SMTPPort", "", false, "9999"},
      {"SMTPServer", "mail.example.org", true, "mail.example.org"},
      {"SMTPLogin", "", true, ""},
      {"DefaultVaultPath", "/srv/vaults", true, "/srv/vaults"},
      {"DefaultVaultPath", "vaults", false, "/srv/vaults"},
      {"language", "deutsch", true, "deutsch"},
      {"language", "klingon", false, "deutsch"},
      {"version", "9.9", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    const auto name = FindSettingName(c.name);
    ASSERT_TRUE(name);
    const auto refusal = WriteSettingText(store, *name, c.value);
    // An empty optional means accepted; a refusal carries its message, which the failure output
    // prints.
    EXPECT_EQ(!refusal, c.accepted) << refusal.value_or("");
    EXPECT_EQ(ReadSettingText(store, *name), c.stored);
  }
  // A number out of range and text that is not a number get different messages.
  EXPECT_EQ(*WriteSettingText(store, "SMTPPort", "25000"), "Please enter an integer between 0 and 9999.");
  EXPECT_EQ(*WriteSettingText(store, "SMTPPort", "25a"), "Please enter a positive integer.");
  // A text its reader could not take back would read as the default: refused instead.
  EXPECT_TRUE(WriteSettingText(store, "SMTPFrom", std::string(509, 'a')) == std::nullopt);
  // 509 characters is the longest accepted text; the 510-character write is refused and leaves the
  // 509-character value in place.
  EXPECT_TRUE(WriteSettingText(store, "SMTPFrom", std::string(510, 'a')).has_value());
  EXPECT_EQ(store.SmtpFrom(), std::string(509, 'a'));
  EXPECT_FALSE(FindSettingName("NoSuchSetting"));
  // Adding or removing a setting changes this count.
  EXPECT_EQ(SettingNames().size(), 16u);
  ::unsetenv("QUILLET_PROGRAM_DIR");
}

}  // namespace
}  // namespace quillet
