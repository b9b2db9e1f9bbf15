/*
 * Tests the vault catalogue, a list of vault entries kept as an XML document and sealed with
 * Blowfish in CBC mode into one file under the machine's data folder. The fixture points the
 * machine root at a temporary folder and builds a VaultCatalogue there. Its WriteCatalogue helpers
 * plant raw bytes or sealed XML before a test calls LoadAll, Add, AddReplacing, RemoveByImagePath
 * or the drive lookups. FileBytes and Deciphered read the file back and unseal it, so a test can
 * compare the stored text before and after an operation.
 */
#include "desktop/app/vault_catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/text.h"
#include "desktop/app/catalogue_cipher.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

// Copies the file's characters into bytes, the form UnsealCatalogue takes.
std::vector<uint8_t> FileBytes(const std::string& path) {
  const std::string text = test::ReadFileText(path);
  return {text.begin(), text.end()};
}

std::u16string Deciphered(const std::string& path) {
  // A file that does not unseal yields a marker text instead of an empty optional, so a failed
  // comparison shows plainly what went wrong.
  return UnsealCatalogue(FileBytes(path)).value_or(u"<not a catalogue>");
}

// Entries share one GUID, size, name and encryption, so tests vary only the letter and path, and
// set the GUID themselves when two entries must differ by it.
CatalogueEntry Entry(const std::u16string& letter, const std::u16string& path) {
  return {u"{0F3A1C2E-4B5D-6E7F-8091-A2B3C4D5E6F7}", letter, 100, u"12345", path, u"AES"};
}

class Catalogue : public ::testing::Test {
 protected:
  // Makes the folder first, since a fresh root may not have the catalogue's folder yet.
  void WriteCatalogue(const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(catalogue_.path()).parent_path());
    test::WriteFileText(catalogue_.path(), bytes);
  }
  // Seals the XML the same way the catalogue does, so a test can plant a document of any shape,
  // including shapes Add never writes.
  void WriteCatalogue(const std::u16string& xml) {
    const std::vector<uint8_t> sealed = SealCatalogue(xml);
    WriteCatalogue(std::string(sealed.begin(), sealed.end()));
  }

  // root_ is declared before catalogue_, so the temporary root is in place when the catalogue is
  // built and its path falls under root_.root().
  test::MachineRootScope root_;
  VaultCatalogue catalogue_;
};

// After construction and LoadAll, the data folder exists but the file does not: nothing is written
// until an entry is added.
TEST_F(Catalogue, LivesInTheApplicationDataFolder) {
  EXPECT_EQ(catalogue_.path(), root_.root() + "/data/Cofferix/Params.dat");
  EXPECT_TRUE(catalogue_.LoadAll().empty());
  EXPECT_TRUE(std::filesystem::is_directory(root_.root() + "/data/Cofferix"));
  EXPECT_FALSE(std::filesystem::exists(catalogue_.path()));
}

// The file as another program sees it: openssl deciphers, Python's XML parser reads the text.
TEST_F(Catalogue, FirstVaultMakesAFileThatOpensslAndPythonRead) {
  if (!test::HaveCommand("openssl")) GTEST_SKIP() << "openssl is not installed";
  // The path holds &, quotes and angle brackets, which must appear in the file as XML entities and
  // read back unchanged.
  CatalogueEntry entry = Entry(u"E:\\", u"/home/ada/Vaults/Tax & \"Receipts\" <2024>.cfx");
  ASSERT_TRUE(catalogue_.Add(entry));
  // The second entry tests empty attributes, a negative size and a non-ASCII path.
  entry.name.clear();
  entry.encryption.clear();
  entry.driveLetter = u"F:\\";
  entry.realPath = u"/srv/Überweisungen.cfx";
  entry.maxSize = -1;
  ASSERT_TRUE(catalogue_.Add(entry));

  // Blowfish takes the 8-byte key cyclically, so giving openssl (which wants 16 bytes) the key
  // twice gives it the same key schedule.
  std::string hexKey, hexIv;
  // Each key character becomes two lowercase hex digits, and the key is repeated, giving the 32
  // hex digits of a 16-byte key.
  for (const char c : std::string(kCatalogueKey) + kCatalogueKey) {
    char byte[3];
    std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(c));
    hexKey += byte;
  }
  for (const char c : std::string(kCatalogueIv)) {
    char byte[3];
    std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(c));
    hexIv += byte;
  }
  std::string output;
  // -nopad is used because the catalogue pads with NULs itself, and the legacy provider is loaded
  // because it holds Blowfish; the script reads the deciphered text on stdin.
  ASSERT_EQ(test::RunCommand("openssl enc -d -bf-cbc -provider legacy -provider default -nopad -K " +
                                 hexKey + " -iv " + hexIv + " -in '" + catalogue_.path() +
                                 "' | /usr/bin/python3 '" + test::SourceDir() +
                                 "/tests/app/read_catalogue.py'",
                             &output),
            0);
  // First the raw document text, showing attribute order and escaping; then the parsed view, with
  // the root tag and one line per element giving its namespace-qualified tag and attribute values.
  EXPECT_EQ(output,
            "<Params>"
            "<DiskInfo xmlns=\"Parameters\" Name=\"12345\" "
            "RealPath=\"/home/ada/Vaults/Tax &amp; &quot;Receipts&quot; &lt;2024&gt;.cfx\" "
            "DriveLetter=\"E:\\\" DriveGUID=\"{0F3A1C2E-4B5D-6E7F-8091-A2B3C4D5E6F7}\" "
            "Enctyption=\"AES\" MaxSize=\"100\"/>"
            "<DiskInfo xmlns=\"Parameters\" Name=\"\" RealPath=\"/srv/Überweisungen.cfx\" "
            "DriveLetter=\"F:\\\" DriveGUID=\"{0F3A1C2E-4B5D-6E7F-8091-A2B3C4D5E6F7}\" "
            "Enctyption=\"\" MaxSize=\"-1\"/>"
            "</Params>\n"
            "Params\n"
            "{Parameters}DiskInfo|Name=12345|RealPath=/home/ada/Vaults/Tax & \"Receipts\" "
            "<2024>.cfx|DriveLetter=E:\\|DriveGUID={0F3A1C2E-4B5D-6E7F-8091-A2B3C4D5E6F7}|"
            "Enctyption=AES|MaxSize=100\n"
            "{Parameters}DiskInfo|Name=|RealPath=/srv/Überweisungen.cfx|DriveLetter=F:\\|"
            "DriveGUID={0F3A1C2E-4B5D-6E7F-8091-A2B3C4D5E6F7}|Enctyption=|MaxSize=-1\n");

  // Reading the file back gives the first entry unchanged and the second equal to the modified
  // copy.
  const auto entries = catalogue_.LoadAll();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], Entry(u"E:\\", u"/home/ada/Vaults/Tax & \"Receipts\" <2024>.cfx"));
  EXPECT_EQ(entries[1], entry);
}

// The sizes follow two bytes per character plus a two-byte terminator, rounded up to 8: "abc"
// gives 6+2 = 8; "abcd" gives 10, rounded to 16; sixteen x's give 34, rounded to 40.
TEST_F(Catalogue, TextIsPaddedWithAtLeastOneNulToWholeBlocks) {
  const std::pair<std::u16string, size_t> cases[] = {
      {u"", 8}, {u"abc", 8}, {u"abcd", 16}, {u"<Params/>", 24},
      {std::u16string(15, u'x'), 32}, {std::u16string(16, u'x'), 40},
  };
  for (const auto& [text, size] : cases) {
    EXPECT_EQ(SealedCatalogueSize(text.size()), size);
    const std::vector<uint8_t> sealed = SealCatalogue(text);
    EXPECT_EQ(sealed.size(), size);
    // Unsealing removes the padding and returns exactly the original text.
    EXPECT_EQ(UnsealCatalogue(sealed), text);
  }
}

TEST_F(Catalogue, DamagedFileReadsAsEmptyAndIsNeverOverwritten) {
  // Bytes that are not a sealed document, including an empty file and a length that is not a whole
  // number of 8-byte blocks.
  const std::vector<std::string> damaged = {
      std::string("\x8f\x11\xa0\x5c\x33\xe1\x07\xfe\x42\x99\x10\x00\x7b\xc4\xd2\x01", 16),
      std::string(24, '\0'),
      "",
      "12345",  // not whole blocks
  };
  std::vector<std::string> files = damaged;
  // Correctly sealed but not a well-formed single-root document: an unclosed element, two roots,
  // trailing text, empty text and a repeated attribute.
  for (const std::u16string xml : {u"<Params><DiskInfo></Params>", u"<Params/><Params/>",
                                   u"<Params/>text", u"",
                                   u"<Params><DiskInfo Name=\"a\" Name=\"b\"/></Params>"}) {
    const std::vector<uint8_t> sealed = SealCatalogue(xml);
    files.emplace_back(sealed.begin(), sealed.end());
  }
  // Each damaged file must read as empty, make Add and RemoveByImagePath fail, and stay byte for
  // byte as it was.
  for (const std::string& bytes : files) {
    WriteCatalogue(bytes);
    EXPECT_TRUE(catalogue_.LoadAll().empty());
    EXPECT_FALSE(catalogue_.Add(Entry(u"E:\\", u"/v.cfx")));
    EXPECT_FALSE(catalogue_.RemoveByImagePath(u"/v.cfx"));
    EXPECT_EQ(test::ReadFileText(catalogue_.path()), bytes);
  }
}

// The query is the letter and colon without the backslash, and case matters: "E:" finds the entry
// stored as "E:\" but not "e:\", and "E:\" itself finds nothing.
TEST_F(Catalogue, DriveLookupsMatchTheDriveRootExactly) {
  CatalogueEntry upper = Entry(u"E:\\", u"/upper.cfx");
  CatalogueEntry lower = Entry(u"e:\\", u"/lower.cfx");
  lower.driveGuid = u"{11111111-2222-3333-4444-555555555555}";
  // The lower-case entry goes in first, so the "E:" lookup must pass over an earlier entry that
  // differs only by case.
  ASSERT_TRUE(catalogue_.Add(lower));
  ASSERT_TRUE(catalogue_.Add(upper));
  EXPECT_EQ(catalogue_.FindImagePathByDrive(u"E:"), u"/upper.cfx");
  EXPECT_EQ(catalogue_.FindGuidByDrive(u"E:"), upper.driveGuid);
  EXPECT_EQ(catalogue_.FindImagePathByDrive(u"e:"), u"/lower.cfx");
  EXPECT_EQ(catalogue_.FindImagePathByDrive(u"F:"), u"");
  EXPECT_EQ(catalogue_.FindGuidByDrive(u"E:\\"), u"");
}

// MaxSize keeps its leading number: leading white space is skipped, reading stops at the first
// non-digit, text with no number gives 0, and a value past the int32 range becomes 2147483647.
TEST_F(Catalogue, MaxSizeReadsItsLeadingNumber) {
  const std::pair<const char16_t*, int32_t> cases[] = {
      {u" 42", 42}, {u"\t7", 7}, {u"abc", 0}, {u"", 0}, {u"12MB", 12}, {u"-5", -5},
      {u"99999999999", 2147483647},
  };
  std::u16string xml = u"<Params>";
  for (const auto& [text, value] : cases) {
    // One element per case, in order, so entries[i] belongs to cases[i].
    xml += u"\r\n  <DiskInfo xmlns=\"Parameters\" MaxSize=\"" + std::u16string(text) + u"\"/>";
  }
  // No attributes at all; and white space between the elements, as an indenting writer leaves.
  xml += u"\r\n  <DiskInfo xmlns=\"Parameters\"/>\r\n</Params>\r\n";
  WriteCatalogue(xml);
  const auto entries = catalogue_.LoadAll();
  // The white space between elements adds no entries: there is exactly one entry for each
  // DiskInfo.
  ASSERT_EQ(entries.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(entries[i].maxSize, cases[i].second) << Utf16ToUtf8(cases[i].first);
  }
  // The element without attributes loads as a default entry.
  EXPECT_EQ(entries.back(), CatalogueEntry{});
}

TEST_F(Catalogue, RemovingAndRelocatingRewriteTheFile) {
  ASSERT_TRUE(catalogue_.Add(Entry(u"E:\\", u"/a.cfx")));
  ASSERT_TRUE(catalogue_.Add(Entry(u"F:\\", u"/b.cfx")));
  ASSERT_TRUE(catalogue_.Add(Entry(u"G:\\", u"/c.cfx")));
  // With no matching path, RemoveByImagePath still succeeds and the document text stays the same.
  const std::u16string before = Deciphered(catalogue_.path());
  EXPECT_TRUE(catalogue_.RemoveByImagePath(u"/A.cfx"));  // case matters: nothing removed
  EXPECT_EQ(Deciphered(catalogue_.path()), before);

  // Relocation: the vault moves to the end with its new path.
  CatalogueEntry moved = catalogue_.LoadAll()[0];
  // A move is a remove followed by an add. Add appends, so the moved entry ends up last and /b.cfx
  // becomes first.
  EXPECT_TRUE(catalogue_.RemoveByImagePath(u"/a.cfx"));
  moved.realPath = u"/moved/a.cfx";
  ASSERT_TRUE(catalogue_.Add(moved));
  auto entries = catalogue_.LoadAll();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].realPath, u"/b.cfx");
  EXPECT_EQ(entries[2], moved);

  for (const auto& entry : entries) EXPECT_TRUE(catalogue_.RemoveByImagePath(entry.realPath));
  // With every entry removed, the file stays and holds an empty root: 9 characters give 18+2 = 20
  // bytes, rounded to 24.
  EXPECT_EQ(Deciphered(catalogue_.path()), u"<Params/>");
  EXPECT_EQ(std::filesystem::file_size(catalogue_.path()), 24u);
}

// A vault attached again is listed once, where it is now; other vaults keep their places.
TEST_F(Catalogue, AddingAVaultAgainReplacesItsOldEntries) {
  // other gets its own GUID, while both /a.cfx entries share the default GUID with again.
  CatalogueEntry other = Entry(u"F:\\", u"/b.cfx");
  other.driveGuid = u"{11111111-2222-3333-4444-555555555555}";
  ASSERT_TRUE(catalogue_.Add(Entry(u"E:\\", u"/a.cfx")));
  ASSERT_TRUE(catalogue_.Add(other));
  ASSERT_TRUE(catalogue_.Add(Entry(u"G:\\", u"/a.cfx")));  // a duplicate left by an older build
  const CatalogueEntry again = Entry(u"H:\\", u"/moved/a.cfx");
  // AddReplacing drops every entry with the new entry's GUID, even when the path differs, and
  // appends the new entry, so other keeps its place.
  ASSERT_TRUE(catalogue_.AddReplacing(again));
  EXPECT_EQ(catalogue_.LoadAll(), (std::vector<CatalogueEntry>{other, again}));
}

TEST_F(Catalogue, ForeignContentOfTheDocumentIsKeptOnRewrite) {
  const std::u16string xml =
      u"<?xml version=\"1.0\"?><!-- kept --><Params Owner=\"ada\">"
      u"<DiskInfo xmlns=\"Parameters\" Name=\"n\" Extra=\"line&#10;break\"><Note>x &amp; y</Note>"
      u"</DiskInfo></Params>";
  WriteCatalogue(xml);
  EXPECT_TRUE(catalogue_.RemoveByImagePath(u"/none.cfx"));
  // The declaration, the comment, the root attribute, the unknown attribute with its encoded
  // newline and the child element all come back exactly as written.
  EXPECT_EQ(Deciphered(catalogue_.path()), xml);
}

}  // namespace
}  // namespace quillet
