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

// Only the 26 letters fold: the neighbours of A..Z and a..z in ASCII, UTF-8 bytes and UTF-16
// letters outside ASCII stay as they are, whatever the locale.
TEST(Text, AsciiCaseFoldsOnlyTheLatinLetters) {
  for (int i = 0; i < 256; ++i) {
    const char c = char(i);
    const bool upper = i >= 'A' && i <= 'Z', lower = i >= 'a' && i <= 'z';
    SCOPED_TRACE(i);
    EXPECT_EQ(AsciiLower(c), upper ? char(i + 32) : c);
    EXPECT_EQ(AsciiUpper(c), lower ? char(i - 32) : c);
  }
  for (char16_t c : {u'@', u'[', u'`', u'{', u'\u00E9', u'\u00C9', u'\u0130', u'\u0131', u'\uFF41'}) {
    EXPECT_EQ(AsciiLower(c), c);
    EXPECT_EQ(AsciiUpper(c), c);
  }
  EXPECT_EQ(AsciiUpper(u'q'), u'Q');
  EXPECT_EQ(AsciiLower(u'Q'), u'q');

  EXPECT_TRUE(EqualsIgnoreCase("Content-Length", "content-LENGTH"));
  EXPECT_FALSE(EqualsIgnoreCase("ab", "abc"));
  EXPECT_FALSE(EqualsIgnoreCase("a@", "a`"));          // 0x40 and 0x60 differ by the case bit only
  EXPECT_FALSE(EqualsIgnoreCase("\xC3\xA9", "\xC3\x89"));  // é and É in UTF-8
}

}  // namespace
}  // namespace quillet
