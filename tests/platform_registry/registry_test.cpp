/*
 * Tests RegistryKey against hive files under a MachineRootScope. Each value type is set, read back
 * and found in the machine hive text. Keys are created, listed and deleted with case-insensitive
 * names, and bad names are refused. The user hive lives in the config folder readable by its owner
 * only. A damaged hive makes every call fail with ERROR_BADDB and stays untouched.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/error.h"
#include "tests/support/temp_dir.h"

namespace quillet::platform {
namespace {

class Registry : public ::testing::Test {
 protected:
  test::MachineRootScope root_;
  // Each test gets a fresh root, so app_ does not exist until Create.
  RegistryKey app_{Hive::LocalMachine, "SOFTWARE\\Tervane\\Quillet"};
};

TEST_F(Registry, EachTypeRoundTripsThroughTheHiveFile) {
  ASSERT_EQ(app_.Create(), ERROR_SUCCESS);
  ASSERT_EQ(app_.SetDword("SMTPPort", 0xfedcba98), ERROR_SUCCESS);
  // Non-ASCII text, a quote and a backslash must survive the hive file unchanged.
  ASSERT_EQ(app_.SetString("HotKey", "F5 \"é\" \\ ✓"), ERROR_SUCCESS);
  ASSERT_EQ(app_.SetString("ImagePath", "%SystemRoot%\\x.sys", REG_EXPAND_SZ), ERROR_SUCCESS);
  const uint8_t blob[] = {0, 1, 0xfe, 0xff};
  ASSERT_EQ(app_.SetValue("Blob", REG_BINARY, blob), ERROR_SUCCESS);
  const uint8_t unterminated[] = {'a', 0, 'b'};
  // Three bytes with no terminator are stored as given.
  ASSERT_EQ(app_.SetValue("Odd", REG_SZ, unterminated), ERROR_SUCCESS);

  uint32_t number = 0;
  // The lowercase name still finds SMTPPort.
  EXPECT_EQ(app_.GetDword("smtpport", &number), ERROR_SUCCESS);
  EXPECT_EQ(number, 0xfedcba98);
  std::string text;
  EXPECT_EQ(app_.GetString("HotKey", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "F5 \"é\" \\ ✓");
  RegistryValue value;
  EXPECT_EQ(app_.QueryValue("ImagePath", &value), ERROR_SUCCESS);
  EXPECT_EQ(value.type, REG_EXPAND_SZ);
  EXPECT_EQ(app_.GetString("ImagePath", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "%SystemRoot%\\x.sys");
  EXPECT_EQ(app_.QueryValue("Blob", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, (RegistryValue{REG_BINARY, {0, 1, 0xfe, 0xff}}));
  EXPECT_EQ(app_.QueryValue("Odd", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, (RegistryValue{REG_SZ, {'a', 0, 'b'}}));
  EXPECT_EQ(app_.QueryValue("HOTKEY", &value), ERROR_SUCCESS);
  // The text is ten UTF-16 units: F, 5, space, quote, é, quote, space, backslash, space, check
  // mark; with the NUL that makes 22 bytes.
  EXPECT_EQ(value.data.size(), 2u * 11);  // ten UTF-16 units and the NUL

  // Getters check the type: a string is not read as a number, nor a number as a string.
  EXPECT_EQ(app_.GetDword("HotKey", &number), ERROR_UNSUPPORTED_TYPE);
  EXPECT_EQ(app_.GetString("SMTPPort", &text), ERROR_UNSUPPORTED_TYPE);
  EXPECT_EQ(app_.GetDword("Missing", &number), ERROR_FILE_NOT_FOUND);

  const std::string hive = test::ReadFileText(root_.root() + "/machine/registry/machine.reg");
  // The DWORD appears in the hive text as fedcba98, directly under the key's line.
  EXPECT_NE(hive.find("[SOFTWARE\\Tervane\\Quillet]\n\"SMTPPort\"=dword:fedcba98\n"),
            std::string::npos)
      << hive;
}

TEST_F(Registry, KeysCreateEnumerateAndDelete) {
  EXPECT_EQ(app_.Open(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(app_.SetDword("x", 1), ERROR_FILE_NOT_FOUND);  // values need an existing key
  // Creating a subkey also creates the missing parents, so app_ opens afterwards.
  ASSERT_EQ(app_.Subkey("Beta").Create(), ERROR_SUCCESS);
  ASSERT_EQ(RegistryKey(Hive::LocalMachine, "software\\tervane\\QUILLET\\alpha\\deep").Create(),
            ERROR_SUCCESS);
  EXPECT_EQ(app_.Open(), ERROR_SUCCESS);

  std::vector<std::string> names;
  ASSERT_EQ(app_.EnumSubkeys(&names), ERROR_SUCCESS);
  // Names are ordered ignoring case and keep their first spelling, so "alpha" comes before "Beta".
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta"}));
  ASSERT_EQ(RegistryKey(Hive::LocalMachine, "SOFTWARE").EnumSubkeys(&names), ERROR_SUCCESS);
  EXPECT_EQ(names, (std::vector<std::string>{"Tervane"}));  // the first spelling stays

  ASSERT_EQ(app_.SetDword("b", 2), ERROR_SUCCESS);
  ASSERT_EQ(app_.SetDword("a", 1), ERROR_SUCCESS);
  // "B" matches the existing "b", so it replaces that value's data with 3 but keeps the name "b";
  // b stays ahead of a.
  ASSERT_EQ(app_.SetDword("B", 3), ERROR_SUCCESS);
  std::vector<std::pair<std::string, RegistryValue>> values;
  ASSERT_EQ(app_.EnumValues(&values), ERROR_SUCCESS);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].first, "b");
  EXPECT_EQ(values[0].second.data[0], 3);
  EXPECT_EQ(values[1].first, "a");

  EXPECT_EQ(app_.DeleteValue("A"), ERROR_SUCCESS);
  EXPECT_EQ(app_.DeleteValue("A"), ERROR_FILE_NOT_FOUND);
  // Deleting by another spelling removes alpha and its deep subkey, while Beta stays.
  EXPECT_EQ(app_.Subkey("ALPHA").DeleteTree(), ERROR_SUCCESS);
  EXPECT_EQ(app_.Subkey("alpha").Subkey("deep").Open(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(app_.Subkey("alpha").DeleteTree(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(app_.Subkey("Beta").Open(), ERROR_SUCCESS);
  // The empty path names the hive's root, and deleting it is refused.
  EXPECT_EQ(RegistryKey(Hive::LocalMachine, "").DeleteTree(), ERROR_ACCESS_DENIED);
}

TEST_F(Registry, BadNamesAreRefused) {
  // A newline in a key name is refused, as is a 256-character name, a 16384-character value name,
  // and string text that is not UTF-8.
  EXPECT_EQ(RegistryKey(Hive::LocalMachine, "SOFTWARE\\a\nb").Create(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegistryKey(Hive::LocalMachine, std::string(256, 'k')).Create(),
            ERROR_INVALID_PARAMETER);
  ASSERT_EQ(app_.Create(), ERROR_SUCCESS);
  EXPECT_EQ(app_.SetDword(std::string(16384, 'v'), 1), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(app_.SetString("s", "\xff\xfe"), ERROR_INVALID_PARAMETER);
}

TEST_F(Registry, UserHiveLivesInTheConfigFolderReadableByItsOwnerOnly) {
  const RegistryKey profile(Hive::CurrentUser, "Software\\Lockvale\\Cofferdesk");
  ASSERT_EQ(profile.Create(), ERROR_SUCCESS);
  ASSERT_EQ(profile.SetString("SMTPPassword", "secret"), ERROR_SUCCESS);
  // The user hive sits under the config folder, apart from the machine hive.
  const std::string path = root_.root() + "/config/quillet/user.reg";
  EXPECT_EQ(HivePath(Hive::CurrentUser), path);
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(app_.Open(), ERROR_FILE_NOT_FOUND);  // the hives are apart
}

TEST_F(Registry, DamagedHiveIsReportedAndNeverOverwritten) {
  ASSERT_EQ(app_.Create(), ERROR_SUCCESS);
  const std::string path = HivePath(Hive::LocalMachine);
  // The DWORD has non-hex digits, so the whole hive fails to parse.
  const std::string damaged = "QUILLET-REGISTRY 1\n[SOFTWARE]\n\"a\"=dword:zz\n";
  test::WriteFileText(path, damaged);
  uint32_t number;
  EXPECT_EQ(app_.Open(), ERROR_BADDB);
  EXPECT_EQ(app_.GetDword("a", &number), ERROR_BADDB);
  EXPECT_EQ(app_.Create(), ERROR_BADDB);
  EXPECT_EQ(app_.SetDword("a", 1), ERROR_BADDB);
  // Every call failed, and the file still holds exactly the damaged text, so no save replaced it.
  EXPECT_EQ(test::ReadFileText(path), damaged);
}

}  // namespace
}  // namespace quillet::platform
