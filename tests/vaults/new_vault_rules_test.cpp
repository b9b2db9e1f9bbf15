// The checks and proposals of the new-vault wizard's pages.
#include "desktop/vaults/new_vault_rules.h"

#include <gtest/gtest.h>

#include "platform/file.h"
#include "tests/support/fake_vault_backend.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

TEST(NewVaultRules, DefaultImagePathTakesTheFirstFreeNumber) {
  test::MachineRootScope root;
  const SettingsStore settings;
  const std::string folder = root.root() + "/data/deep/vaults";
  settings.SetDefaultVaultPath(folder);
  // The configured folder comes back with a trailing slash, and missing parent folders are created
  // on the way.
  EXPECT_EQ(PrepareVaultFolder(settings), folder + "/");
  EXPECT_TRUE(platform::DirectoryExists(folder));  // created for the user
  EXPECT_EQ(FirstFreeImagePath(folder), folder + "/Vault1.cfx");
  test::WriteFileText(folder + "/Vault1.cfx", "");
  test::WriteFileText(folder + "/Vault2.cfx", "");
  platform::CreateDirectories(folder + "/Vault3.cfx");  // a folder of that name is taken too
  // Numbers are tried from 1 upward, and any existing name counts as taken, a folder included. The
  // folder is accepted with or without a trailing slash.
  EXPECT_EQ(FirstFreeImagePath(folder + "/"), folder + "/Vault4.cfx");
}

TEST(NewVaultRules, ImagePathChecks) {
  test::TempDir dir;
  test::WriteFileText(dir / "taken.cfx", "");
  struct Case {
    std::string path;
    uint32_t message;  // 0: accepted
  } cases[] = {
      {"relative/vault.cfx", 2137}, {"", 2137}, {dir.path(), 2111},
      {dir / "taken.cfx", 2138},    {dir / "new.cfx", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto refusal = CheckImagePath(c.path);
    // 0 stands for acceptance, so a refusal with id 0 could not be told apart from no refusal.
    EXPECT_EQ(refusal ? refusal->id : 0u, c.message);
    if (refusal) {
      EXPECT_EQ(refusal->caption, CaptionRole::Error);
    }
  }
}

TEST(NewVaultRules, LocalPasswordPageOnlyWhenChecked) {
  // With the box unchecked, the password edits are not looked at at all.
  EXPECT_FALSE(CheckVaultPassword(false, u"", u"other"));
  EXPECT_EQ(CheckVaultPassword(true, u"", u"")->id, 204u);  // checked: empty is too short
  // Length is checked before equality: five matching characters still give 204, and six mismatched
  // ones give 205.
  EXPECT_EQ(CheckVaultPassword(true, u"12345", u"12345")->id, 204u);
  EXPECT_EQ(CheckVaultPassword(true, u"123456", u"12345x")->id, 205u);
  EXPECT_FALSE(CheckVaultPassword(true, u"123456", u"123456"));
}

TEST(NewVaultRules, KeyLengthRule) {
  // Bytes: default 32, minimum 16, maximum 32, step 8, as the fields below show in bits (128, 256,
  // 256).
  const MethodInfo method = test::TestMethod(u"AES", 32, 16, 32, 8);
  struct Case {
    uint64_t bits;
    bool allowed;
  } cases[] = {{128, true}, {192, true}, {256, true}, {120, false}, {264, false},
               {136, false}, {0, false}, {uint64_t(1) << 35, false}};
  for (const Case& c : cases) EXPECT_EQ(KeyLengthAllowed(c.bits, method), c.allowed) << c.bits;

  // A method without a step offers its minimum alone, as the service takes it, and nothing
  // divides by 0.
  const MethodInfo noStep = test::TestMethod(u"Odd", 5, 4, 7, 0);
  // 32 bits is the 4-byte minimum; 40 bits, the 5-byte default, is refused, and 33 bits is no
  // whole byte.
  EXPECT_TRUE(KeyLengthAllowed(32, noStep));
  EXPECT_FALSE(KeyLengthAllowed(40, noStep));
  EXPECT_FALSE(KeyLengthAllowed(33, noStep));

  const KeyLengthFields fields = KeyLengthFieldsFor(method, LanguageStrings());
  EXPECT_EQ(fields.minimumBits, 128u);
  EXPECT_EQ(fields.maximumBits, 256u);
  EXPECT_EQ(fields.defaultBits, 256u);
  // The hint gives the step in bits: 8 bytes is 64 bits.
  EXPECT_EQ(fields.hint, "The key length must be divisible by 64");
}

TEST(NewVaultRules, NumbersNamesAndDescriptions) {
  EXPECT_EQ(ParseUnsigned("0"), 0u);
  // The whole 32-bit range is accepted, and one past it is refused; so are empty text, a sign and
  // trailing space.
  EXPECT_EQ(ParseUnsigned("4294967295"), 4294967295u);
  EXPECT_FALSE(ParseUnsigned("4294967296"));
  EXPECT_FALSE(ParseUnsigned(""));
  EXPECT_FALSE(ParseUnsigned("-1"));
  EXPECT_FALSE(ParseUnsigned("12 "));
  EXPECT_EQ(ImageBaseName("/home/ada/Tax Papers.cfx"), "Tax Papers");
  // Only the folder and the last extension are removed.
  EXPECT_EQ(ImageBaseName("/v/archive.2024.cfx"), "archive.2024");
  EXPECT_EQ(ImageBaseName("/v/noext"), "noext");
  EXPECT_EQ(MethodDescription(u"AES"), 2139u);
  EXPECT_EQ(MethodDescription(u"Blowfish"), 2140u);
  EXPECT_EQ(MethodDescription(u"Triple DES"), 2141u);
  // Method names are matched with their exact case.
  EXPECT_FALSE(MethodDescription(u"aes"));
}

}  // namespace
}  // namespace quillet
