/*
 * Tests the cipher plug-in loader and the key-length search. LoadMethods is expected to fill a
 * MethodTable from the libraries in a folder, in an order the file names fix. It skips files that
 * do not load or lack CxGetMethodInfo, and returns false when no plug-in loads. TryMethods is
 * expected to walk the rows in table order and, within each row, the key lengths from minimum to
 * maximum by step, stopping at the first pair the callback accepts.
 */
#include "service/vault/method_table.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

// Converts the char16_t array to a u16string so that gtest compares the text up to its terminator
// rather than pointers.
std::u16string NameOf(const MethodEntry& entry) { return entry.info.Name; }

// Plug-ins are placed under names that fix their enumeration order.
void Place(const test::TempDir& dir, const char* fake, const char* as) {
  // FAKE_METHOD_DIR holds the fake plug-in built once under each name.
  std::filesystem::copy_file(std::string(FAKE_METHOD_DIR) + "/" + fake + ".so", dir / as);
}

TEST(LoadMethods, EnumerationOrderAndSkippedLibraries) {
  test::TempDir dir;
  Place(dir, "Beta", "b-second.so");
  Place(dir, "Alpha", "A-first.so");
  Place(dir, "Partial", "a-partial.so");  // lacks CxGetMethodInfo: skipped
  test::WriteFileText(dir / "broken.so", "not a library");
  test::WriteFileText(dir / "notes.txt", "ignored");

  MethodTable table;
  ASSERT_TRUE(LoadMethods(table, dir.path()));
  ASSERT_EQ(table.MethodCount(), 2u);
  EXPECT_EQ(NameOf(table[0]), u"Alpha");
  EXPECT_EQ(NameOf(table[1]), u"Beta");

  // A reload starts from an empty table.
  ASSERT_TRUE(LoadMethods(table, dir.path()));
  // Four would mean the second load appended to the first load's entries.
  EXPECT_EQ(table.MethodCount(), 2u);
}

TEST(LoadMethods, FolderWithoutPluginsGivesFalse) {
  test::TempDir dir;
  MethodTable table;
  EXPECT_FALSE(LoadMethods(table, dir.path()));
  Place(dir, "Partial", "partial.so");
  EXPECT_FALSE(LoadMethods(table, dir.path()));
  // A folder that does not exist gives false as well.
  EXPECT_FALSE(LoadMethods(table, dir / "missing"));
}

// A row with only the key-length limits set; the name and the rest stay zeroed.
MethodEntry Row(uint32_t min, uint32_t max, uint32_t step) {
  MethodEntry entry{};
  entry.info.MinKeyLength = min;
  entry.info.MaxKeyLength = max;
  entry.info.KeyLengthStep = step;
  return entry;
}

TEST(TryMethods, RowsThenKeyLengths) {
  MethodTable table;
  table.Append(Row(16, 32, 8));
  table.Append(Row(40, 8, 8));  // min above max: contributes nothing
  table.Append(Row(8, 20, 8));  // 8, 16 (24 is above the maximum)
  // Minimum equal to maximum with step 0 yields the single length 24.
  table.Append(Row(24, 24, 0));
  std::vector<std::pair<size_t, uint32_t>> tried;
  MethodChoice chosen;
  EXPECT_FALSE(TryMethods(table, [&](const MethodEntry& e, uint32_t length) {
    // The row's index comes from its address relative to the first row, which assumes the table
    // keeps its rows contiguous.
    tried.emplace_back(&e - &table[0], length);
    return false;
  }, &chosen));
  const std::vector<std::pair<size_t, uint32_t>> expected = {
      {0, 16}, {0, 24}, {0, 32}, {2, 8}, {2, 16}, {3, 24}};
  EXPECT_EQ(tried, expected);

  // The search stops at row 2 with length 16, and chosen records that pair.
  ASSERT_TRUE(TryMethods(table, [&](const MethodEntry& e, uint32_t length) {
    return &e == &table[2] && length == 16;
  }, &chosen));
  EXPECT_EQ(chosen.index, 2u);
  EXPECT_EQ(chosen.keyLength, 16u);
}

}  // namespace
}  // namespace quillet
