/*
 * Checks Guid text conversion both ways. GuidToString gives the braced 38-character form with the
 * first three groups as little-endian numbers. GuidFromString accepts either letter case and
 * returns nullopt for malformed text, and NewGuid gives distinct values marked as version 4.
 */
#include "platform/random.h"

#include <gtest/gtest.h>

namespace quillet::platform {
namespace {

TEST(Guid, RegistryFormBothWays) {
  Guid guid;
  for (int i = 0; i < 16; ++i) guid.bytes[i] = uint8_t(i);
  // Data1..Data3 print as little-endian numbers, Data4 as bytes.
  EXPECT_EQ(GuidToString(guid), "{03020100-0504-0706-0809-0A0B0C0D0E0F}");
  EXPECT_EQ(GuidFromString("{03020100-0504-0706-0809-0a0b0c0d0e0f}"), guid);
  // Rejected: empty text, no braces, a non-hex digit, and a dash moved out of place.
  for (const char* bad : {"", "03020100-0504-0706-0809-0A0B0C0D0E0F",
                          "{03020100-0504-0706-0809-0A0B0C0D0E0G}",
                          "{030201000504-0706-0809-0A0B0C0D0E0F0}"}) {
    EXPECT_EQ(GuidFromString(bad), std::nullopt) << bad;
  }
}

TEST(Guid, NewGuidsAreRandomVersion4) {
  const Guid a = NewGuid(), b = NewGuid();
  EXPECT_NE(a, b);
  const std::string text = GuidToString(a);
  EXPECT_EQ(text.size(), 38u);
  // Index 15 is the first digit of the third group, which carries the version.
  EXPECT_EQ(text[15], '4');
  EXPECT_EQ(GuidFromString(text), a);
}

}  // namespace
}  // namespace quillet::platform
