#include "common/text.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(Text, Utf8AndUtf16RoundTrip) {
  const std::string samples[] = {"", "plain", "Gr\xC3\xBC\xC3\x9F" "e", "\xE2\x82\xAC 5",
                                 "\xF0\x9F\x94\x92 vault"};
  for (const auto& s : samples) EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s);
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x94\x92").size(), 2u);  // a surrogate pair
}

TEST(Text, MalformedInputBecomesReplacementCharacter) {
  EXPECT_EQ(Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(Utf8ToUtf16("\xC3"), u"\uFFFD");           // truncated sequence
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD");       // overlong form
  EXPECT_EQ(Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");  // lone surrogate
}

TEST(Text, PasswordEightBitForm) {
  EXPECT_EQ(PasswordTo8Bit(u"caf\u00E9\u00FF"), std::string("caf\xE9\xFF"));
  EXPECT_EQ(PasswordTo8Bit(u"\u20AC"), std::nullopt);
  EXPECT_EQ(Utf8PasswordTo8Bit("caf\xC3\xA9"), std::string("caf\xE9"));
}

}  // namespace
}  // namespace quillet
