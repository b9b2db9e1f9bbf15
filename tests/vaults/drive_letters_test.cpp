// The letter lists of the vault dialogs.
#include "desktop/vaults/drive_letters.h"

#include <gtest/gtest.h>

#include "tests/support/fake_vault_backend.h"

namespace quillet {
namespace {

CatalogueEntry Vault(const std::u16string& root) {
  CatalogueEntry entry;
  entry.driveLetter = root;
  entry.realPath = u"/vaults/" + root.substr(0, 1) + u".cfx";
  return entry;
}

TEST(DriveLetters, FreeLettersRunFromZDownPastUsedAndCataloguedOnes) {
  test::FakeVaultBackend backend;
  backend.drivesInUse = {u'C', u'D', u'E'};
  std::vector<std::string> expected;
  for (char letter = 'Z'; letter >= 'F'; --letter) expected.push_back(std::string(1, letter) + ":");
  EXPECT_EQ(FreeDriveLetters({}, backend), expected);

  // A catalogued vault keeps its letter even while locked; A and B are never offered.
  backend.drivesInUse.insert(u'A');
  const auto letters = FreeDriveLetters({Vault(u"Z:\\"), Vault(u"K:\\")}, backend);
  EXPECT_EQ(letters.front(), "Y:");
  EXPECT_EQ(letters.back(), "F:");
  EXPECT_EQ(std::count(letters.begin(), letters.end(), "K:"), 0);
  EXPECT_EQ(letters.size(), expected.size() - 2);
}

TEST(DriveLetters, TrayListsSplitLockedFromUnlockedVaults) {
  test::FakeVaultBackend backend;
  backend.drivesInUse = {u'E', u'C'};
  const std::vector<CatalogueEntry> catalogue = {Vault(u"F:\\"), Vault(u"E:\\"), Vault(u"G:\\"), Vault(u"")};
  EXPECT_EQ(LockedVaultLetters(catalogue, backend), (std::vector<char16_t>{u'F', u'G'}));
  EXPECT_EQ(UnlockedVaultLetters(catalogue, backend), std::vector<char16_t>{u'E'});
  EXPECT_EQ(DriveRootOf("Z:"), "Z:\\");
  EXPECT_EQ(LetterOf("Z:"), u'Z');
  EXPECT_EQ(LetterOf(""), u'\0');
}

}  // namespace
}  // namespace quillet
