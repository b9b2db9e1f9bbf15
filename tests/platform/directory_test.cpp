/*
 * Checks directory listing and wildcard matching on a real temporary folder: ListDirectory returns
 * "." and ".." first and then the names sorted without regard to case, FindFiles filters by a
 * case-insensitive pattern, and WildcardMatch matches whole names.
 */
#include "platform/directory.h"

#include <gtest/gtest.h>

#include "platform/error.h"
#include "platform/file.h"
#include "tests/support/temp_dir.h"

namespace quillet::platform {
namespace {

std::vector<std::string> Names(const std::vector<DirectoryEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

TEST(Directory, DotEntriesThenCaseInsensitiveOrder) {
  test::TempDir dir;
  for (const char* name : {"b.so", "CxAes.so", "a.txt", "Zeta.so", "cxblowfish.so"}) {
    test::WriteFileText(dir / name, "x");
  }
  CreateDirectories(dir / "Sub");
  std::vector<DirectoryEntry> entries;
  ASSERT_EQ(ListDirectory(dir.path(), &entries), ERROR_SUCCESS);
  EXPECT_EQ(Names(entries), (std::vector<std::string>{".", "..", "a.txt", "b.so", "CxAes.so",
                                                       "cxblowfish.so", "Sub", "Zeta.so"}));
  // Index 6 is "Sub": it comes after the two dot entries and the four names that sort before it
  // when case is ignored.
  EXPECT_TRUE(entries[6].isDirectory);
  // "*.SO" matches the lower-case ".so" files. The dot entries, Sub and a.txt are left out.
  EXPECT_EQ(Names(FindFiles(dir.path(), "*.SO")),
            (std::vector<std::string>{"b.so", "CxAes.so", "cxblowfish.so", "Zeta.so"}));
  EXPECT_EQ(ListDirectory(dir / "absent", &entries), ERROR_PATH_NOT_FOUND);
}

TEST(Directory, WildcardMatch) {
  EXPECT_TRUE(WildcardMatch("*.lng", "english.lng"));
  EXPECT_TRUE(WildcardMatch("a?c*", "ABCdef"));
  // The pattern has to cover the whole name, so the trailing ".1" stops "*.so" from matching.
  EXPECT_FALSE(WildcardMatch("*.so", "libx.so.1"));
  EXPECT_TRUE(WildcardMatch("*", ""));
}

}  // namespace
}  // namespace quillet::platform
