/*
 * Checks that DriveLetter::Parse accepts exactly a letter, a letter with a colon, or a letter with
 * a colon and backslash, in either case, from narrow or UTF-16 text, and upper-cases it, and that
 * each accessor gives the matching drive or root form.
 */
#include "desktop/app/drive_letter.h"

#include <gtest/gtest.h>

#include "platform/paths.h"

namespace quillet {
namespace {

TEST(DriveLetter, ParsesTheThreeFormsInEitherCaseAndNothingElse) {
  for (const char* text : {"e", "E", "e:", "E:", "e:\\", "E:\\"}) {
    SCOPED_TRACE(text);
    const auto letter = DriveLetter::Parse(std::string_view(text));
    ASSERT_TRUE(letter);
    EXPECT_EQ(letter->letter(), u'E');
    EXPECT_EQ(DriveLetter::Parse(std::u16string(text, text + std::char_traits<char>::length(text))), letter);
  }
  // Rejected inputs include extra or wrong separators, surrounding spaces, digits, the characters
  // just outside A to Z and a to z, and multi-byte text.
  for (const char* text : {"", "EE", "E:/", "E\\", "E:\\\\", " E:", "E: ", "1:", "@", "[", "`", "{", ":", "\xC3\x89:"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(DriveLetter::Parse(std::string_view(text)));
  }
  // A UTF-16 unit whose low byte is a letter is not one.
  EXPECT_FALSE(DriveLetter::Parse(std::u16string_view(u"\u0145:")));
  EXPECT_FALSE(DriveLetter::FromChar(u'\0'));
  EXPECT_EQ(DriveLetter::FromChar(u'z'), DriveLetter(u'Z'));
}

TEST(DriveLetter, GivesItsForms) {
  const DriveLetter letter('q');
  EXPECT_EQ(letter.ascii(), 'Q');
  EXPECT_EQ(letter.Drive(), "Q:");
  EXPECT_EQ(letter.Drive16(), u"Q:");
  EXPECT_EQ(letter.Root(), "Q:\\");
  EXPECT_EQ(letter.Root16(), u"Q:\\");
  // NativeRoot must agree with the platform's own drive root for the same letter.
  EXPECT_EQ(letter.NativeRoot(), platform::DriveRoot('Q'));
  EXPECT_LT(DriveLetter(u'C'), DriveLetter(u'D'));
}

}  // namespace
}  // namespace quillet
