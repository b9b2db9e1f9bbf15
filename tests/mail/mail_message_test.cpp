/*
 * Tests Base64 line encoding and MailMessage. For MailMessage it covers header order and values,
 * plain text derived from HTML, the date format, the MIME structure Compose chooses, and
 * attachment loading. Compose is compared against whole expected renderings. SetClock fixes the
 * Date header so the output is repeatable.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/net/base64.h"
#include "desktop/mail/mail_message.h"
#include "tests/mail/worked_layout.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

// Returns the header names in list order, which Compose follows.
std::vector<std::string> HeaderNames(const HeaderList& headers) {
  std::vector<std::string> names;
  for (const auto& entry : headers.Entries()) names.push_back(entry.first);
  return names;
}

TEST(Base64, LinesOf76WithBreakOnlyAfterWholeMultiplesOf57) {
  const std::string line57 = std::string(76, 'Q');  // "QUFB" repeated: 'A' * 57
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"M", "TQ=="},
      {"Ma", "TWE="},
      {"Man", "TWFu"},
      {std::string(57, 'A'), ""},
      {std::string(58, 'A'), ""},
      {std::string(114, 'A'), ""},
  };
  std::string quads;
  for (int i = 0; i < 19; ++i) quads += "QUFB";
  // 57 bytes encode to exactly 76 characters, 19 groups of four, and each full line ends with CR
  // LF. So 57 bytes give one line plus CR LF, and 114 bytes give two.
  cases[4].expected = quads + "\r\n";
  // 58 bytes give a full line, then the last byte as a padded group with no CR LF.
  cases[5].expected = quads + "\r\nQQ==";
  cases[6].expected = quads + "\r\n" + quads + "\r\n";
  for (const Case& c : cases) {
    EXPECT_EQ(Base64EncodeLines(c.input), c.expected) << c.input.size() << " bytes";
    // Decoding inverts each case, skipping the line breaks.
    EXPECT_EQ(Base64Decode(c.expected), c.input) << c.input.size() << " bytes";
  }
  // Credentials go on one protocol line however long they are.
  EXPECT_EQ(Base64EncodeLine(std::string(58, 'A')).find('\r'), std::string::npos);
}

TEST(Base64, AllByteValuesRoundTrip) {
  std::string bytes;
  // This gives 768 bytes, each value 0 to 255 three times. The length is a multiple of 3, so there
  // is no padding, and it spans several lines with a partial last one.
  for (int i = 0; i < 256 * 3; ++i) bytes += static_cast<char>(i & 0xFF);
  EXPECT_EQ(Base64Decode(Base64EncodeLines(bytes)), bytes);
}

TEST(MailMessage, PlainTextDerivedFromHtml) {
  // A <br> in any letter case becomes CR LF. Any other text from a '<' through the next '>' is
  // dropped. A '<' with no later '>' stays, as does a '>' before any '<'. In "<<a>b>c" the cut
  // runs from the first '<' to the first '>'.
  const std::pair<std::string, std::string> cases[] = {
      {"Encrypted file<BR>", "Encrypted file\r\n"},
      {"A<br>B<i>C</i>", "A\r\nBC"},
      {"<bR>x<Br>", "\r\nx\r\n"},
      {"a < b", "a < b"},           // no ">" after the "<": nothing to cut
      {"x > y <z> w", "x > y  w"},  // a ">" before any "<" stays
      {"<<a>b>c", "b>c"},
  };
  for (const auto& [html, plain] : cases) EXPECT_EQ(PlainTextFromHtml(html), plain) << html;

  MailMessage message;
  message.SetPlainText("given");
  message.SetHtmlBody("<b>other</b>");
  // A plain text set before the HTML body is kept rather than derived.
  EXPECT_EQ(message.PlainText(), "given");
}

TEST(MailMessage, HeaderOrderFollowsLastSet) {
  MailMessage message;
  // A new message already has these four headers.
  EXPECT_EQ(HeaderNames(message.Headers()),
            (std::vector<std::string>{"Subject", "Organization", "MIME-Version", "X-Mailer"}));
  message.SetOrganization("Org");
  message.SetFrom("a@example.test", "Encrypted file");
  message.SetSubject("S");
  // Setting a header moves it to the end. SetOrganization moves both Organization and X-Mailer.
  EXPECT_EQ(HeaderNames(message.Headers()),
            (std::vector<std::string>{"MIME-Version", "Organization", "X-Mailer", "From", "Subject"}));
  EXPECT_EQ(*message.Headers().Find("from"), "\"Encrypted file\" <a@example.test>");
  // Find ignores letter case, and X-Mailer carries the organization's value.
  EXPECT_EQ(*message.Headers().Find("X-MAILER"), "Org");

  message.SetFrom("b@example.test", "");
  // With an empty display name, From is the bare address.
  EXPECT_EQ(*message.Headers().Find("From"), "b@example.test");

  message.SetOrganization("");
  // An empty organization removes both headers it sets.
  EXPECT_FALSE(message.Headers().Has("Organization"));
  EXPECT_FALSE(message.Headers().Has("X-Mailer"));
  const size_t before = message.Headers().size();
  message.Headers().Remove("Absent");
  EXPECT_EQ(message.Headers().size(), before);
}

TEST(MailMessage, DateIsEnglishUtcWithTwoDigitDay) {
  // The day is zero-padded and the time is given in GMT. Time zero is checked as well.
  EXPECT_EQ(FormatMailDate(1168351509), "Tue, 09 Jan 2007 14:05:09 GMT");
  EXPECT_EQ(FormatMailDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
}

// Each case's whole rendering, for the four forms without the worked layout's nesting.
TEST(MailMessage, TreeFollowsTextsAndAttachments) {
  const std::string plainType = "Content-Type: text/plain;\r\n\tcharset=\"us-ascii\"\r\n";
  const std::string htmlType = "Content-Type: text/html;\r\n\tcharset=\"us-ascii\"\r\n";
  const std::string outer = "----=_Tervane_000_AB0_01CDDD2B.4BF45D90";
  const std::string head = "Subject: \r\nOrganization: Tervane Solutions Inc.\r\nMIME-Version: 1.0\r\n"
                           "X-Mailer: Tervane Solutions Inc.\r\nTo: a,\r\n\tb\r\n"
                           "Date: Tue, 09 Jan 2007 14:05:09 GMT\r\n";
  struct Case {
    const char* name;
    std::string plain, html;
    bool attach;
    std::string expected;
  } cases[] = {
      {"plain only", "P", "", false, head + plainType + "\r\nP"},
      {"html without text", "", "<p></p>", false, head + htmlType + "\r\n<p></p>"},
      {"nothing", "", "", false, head + htmlType + "\r\n"},
      {"both", "P", "H", false,
       head + "Content-Type: multipart/alternative; \r\n\tboundary=\"" + outer + "\"\r\n\r\n\r\n--" +
           outer + "\r\n" + plainType + "\r\nP\r\n--" + outer + "\r\n" + htmlType + "\r\nH\r\n--" +
           outer + "--\r\n"},
      {"plain and attachment", "P", "", true,
       head + "Content-Type: multipart/mixed; \r\n\tboundary=\"" + outer +
           "\"\r\n\r\nThis is a multi-part message in MIME format.\r\n\r\n--" + outer + "\r\n" +
           plainType + "\r\nP\r\n--" + outer +
           "\r\nContent-Type: APPLICATION/octet-stream; name=f.bin\r\n"
           "Content-Transfer-Encoding: BASE64\r\n"
           "Content-Disposition: attachment; filename=\"f.bin\"\r\n\r\nYWJj\r\n--" +
           outer + "--\r\n"},
  };
  for (const Case& c : cases) {
    MailMessage message;
    message.SetClock([] { return std::time_t{1168351509}; });
    message.SetPlainText(c.plain);
    // The HTML body is set only when non-empty, so "nothing" leaves it unset and still gets
    // text/html with an empty body. Both texts give multipart/alternative, plain first. An
    // attachment gives multipart/mixed with a preamble line. The two recipients are joined as
    // "a,\r\n\tb".
    if (!c.html.empty()) message.SetHtmlBody(c.html);
    message.AddRecipient("a");
    message.AddRecipient("b");
    // The three-byte body encodes as "YWJj", shorter than one Base64 line.
    if (c.attach) message.AddAttachment("f.bin", "abc");
    EXPECT_EQ(message.Compose(), c.expected) << c.name;
  }
}

TEST(MailMessage, WorkedLayoutByteForByte) {
  // 3 bytes are under one Base64 line and 57 fill exactly one. 200 = 3 * 57 + 29 gives three full
  // lines and a remainder.
  for (const size_t size : {size_t{3}, size_t{57}, size_t{200}}) {
    std::string package;
    // i * 7 + 1 is cut to a char, so the bytes differ and wrap past 255.
    for (size_t i = 0; i < size; ++i) package += static_cast<char>(i * 7 + 1);
    test::TempDir dir;
    test::WriteFileText(dir / "EncryptedFile.exe", package);

    MailMessage message;
    message.SetClock([] { return std::time_t{1168351509}; });
    message.SetOrganization("Tervane Solutions Inc.");
    message.SetFrom("sender@example.test", "Encrypted file");
    ASSERT_TRUE(message.AddAttachment(dir / "EncryptedFile.exe"));
    message.SetHtmlBody("Encrypted file<BR>");
    message.SetSubject("Shared file");
    message.AddRecipient("friend@example.test");
    EXPECT_EQ(message.Compose(),
              test::WorkedLayout("sender@example.test", "Shared file", "friend@example.test",
                                 "Tue, 09 Jan 2007 14:05:09 GMT", "EncryptedFile.exe", package))
        << size << " bytes";
  }
}

TEST(MailMessage, AttachmentNameAndMissingFile) {
  test::TempDir dir;
  test::WriteFileText(dir / "a.zip", "zip");
  MailMessage message;
  // A missing file returns false and adds nothing.
  EXPECT_FALSE(message.AddAttachment(dir / "missing.zip"));
  EXPECT_TRUE(message.Attachments().empty());
  ASSERT_TRUE(message.AddAttachment(dir / "a.zip"));
  EXPECT_EQ(message.Attachments()[0].name, "a.zip");
  EXPECT_EQ(message.Attachments()[0].bytes, "zip");
  // The name is what follows the last backslash when there is one, else the last slash.
  test::WriteFileText(dir / "x\\y.bin", "y");
  ASSERT_TRUE(message.AddAttachment(dir / "x\\y.bin"));
  EXPECT_EQ(message.Attachments()[1].name, "y.bin");
}

}  // namespace
}  // namespace quillet
