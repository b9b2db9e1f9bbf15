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
  std::vector<DriveLetter> expected;
  for (char16_t letter = u'Z'; letter >= u'F'; --letter) expected.push_back(*DriveLetter::FromChar(letter));
  EXPECT_EQ(FreeDriveLetters({}, backend), expected);

  // A catalogued vault keeps its letter even while locked; A and B are never offered.
  backend.drivesInUse.insert(u'A');
  const auto letters = FreeDriveLetters({Vault(u"Z:\\"), Vault(u"K:\\")}, backend);
  EXPECT_EQ(letters.front(), DriveLetter(u'Y'));
  EXPECT_EQ(letters.back(), DriveLetter(u'F'));
  EXPECT_EQ(std::count(letters.begin(), letters.end(), DriveLetter(u'K')), 0);
  EXPECT_EQ(letters.size(), expected.size() - 2);
}

TEST(DriveLetters, TrayListsSplitLockedFromUnlockedVaults) {
  test::FakeVaultBackend backend;
  backend.drivesInUse = {u'E', u'C'};
  // An entry whose drive text names no letter is in neither list; one in lower case is its letter.
  const std::vector<CatalogueEntry> catalogue = {Vault(u"F:\\"), Vault(u"E:\\"), Vault(u"g:\\"), Vault(u""),
                                                 Vault(u"1:\\")};
  EXPECT_EQ(LockedVaultLetters(catalogue, backend), (std::vector<DriveLetter>{u'F', u'G'}));
  EXPECT_EQ(UnlockedVaultLetters(catalogue, backend), std::vector<DriveLetter>{u'E'});
}

}  // namespace
}  // namespace quillet
