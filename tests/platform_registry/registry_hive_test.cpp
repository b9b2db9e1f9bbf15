/*
 * Tests the in-memory registry tree and its text form. HiveTree holds HiveKeys by path, and
 * Serialize writes bracketed key paths followed by one quoted-name line per value. Parse reads
 * that text back, or gives ERROR_BADDB with the line it stopped on. Key lookups ignore letter case
 * while names keep the spelling they were created with.
 */
#include "platform/registry_hive.h"

#include <gtest/gtest.h>

#include "platform/error.h"

namespace quillet::platform::registry_detail {
namespace {

RegistryValue Value(uint32_t type, std::vector<uint8_t> data) { return {type, std::move(data)}; }

// Every kind of value the text form must carry, including data that breaks its type's rules
// (a string without its NUL, an odd byte count, a DWORD of three bytes, an unknown type).
TEST(RegistryHive, TextFormRoundTripsEveryValueExactly) {
  HiveTree tree;
  HiveKey* key = tree.Create({"SOFTWARE", "Tervane", "Quillet"});
  // Value data are raw bytes; strings are UTF-16 little-endian with a two-byte NUL at the end.
  key->SetValue("SMTPPort", Value(REG_DWORD, {25, 0, 0, 0}));
  key->SetValue("HotKey", Value(REG_SZ, {'N', 0, 'o', 0, 'n', 0, 'e', 0, 0, 0}));
  key->SetValue("Path", Value(REG_EXPAND_SZ, {'%', 0, 'X', 0, '%', 0, 0, 0}));
  key->SetValue("Blob", Value(REG_BINARY, {0x00, 0xff, 0x10}));
  key->SetValue("Empty", Value(REG_BINARY, {}));
  // From here on several values break their type's shape, and each must still come back byte for
  // byte.
  key->SetValue("NoNul", Value(REG_SZ, {'a', 0, 'b', 0}));
  key->SetValue("Odd", Value(REG_SZ, {'a', 0, 0}));
  key->SetValue("InnerNul", Value(REG_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0}));
  key->SetValue("LoneSurrogate", Value(REG_SZ, {0x00, 0xd8, 0, 0}));
  key->SetValue("ShortDword", Value(REG_DWORD, {1, 2, 3}));
  key->SetValue("Multi", Value(7, {'a', 0, 0, 0, 0, 0}));
  // Quote, backslash, newline, tab and control bytes must be escaped both in names and in string
  // data.
  key->SetValue("quote\"back\\slash\nline\ttab\x01", Value(REG_SZ, {'"', 0, '\\', 0, '\n', 0, 0, 0}));
  key->SetValue("", Value(REG_SZ, {0xac, 0x20, 0x3d, 0xd8, 0x00, 0xde, 0, 0}));  // "€😀"
  // A ']' inside a key name must not end the bracketed path when the text is parsed.
  tree.Create({"SYSTEM", "Empty]Key"});
  // Values can also sit on the root key itself.
  tree.root().SetValue("AtRoot", Value(REG_DWORD, {1, 0, 0, 0}));

  const std::string text = tree.Serialize();
  EXPECT_NE(text.find("[SOFTWARE\\Tervane\\Quillet]\n"), std::string::npos);
  // A DWORD is written as eight hex digits of its little-endian value: bytes 25,0,0,0 become
  // 00000019.
  EXPECT_NE(text.find("\"SMTPPort\"=dword:00000019\n"), std::string::npos);
  EXPECT_NE(text.find("\"HotKey\"=sz:\"None\"\n"), std::string::npos);
  EXPECT_NE(text.find("\"Path\"=expand_sz:\"%X%\"\n"), std::string::npos);
  EXPECT_NE(text.find("\"Blob\"=binary:00ff10\n"), std::string::npos);
  // A string lacking its final NUL is not written as sz but as hex with the type number, so the
  // missing terminator is kept.
  EXPECT_NE(text.find("\"NoNul\"=hex(1):61006200\n"), std::string::npos);
  EXPECT_NE(text.find("\"quote\\\"back\\\\slash\\nline\\ttab\\x01\"=sz:\"\\\"\\\\\\n\"\n"),
            std::string::npos);
  // UTF-16 data is written as UTF-8 between the quotes.
  EXPECT_NE(text.find("\"\"=sz:\"\xe2\x82\xac\xf0\x9f\x98\x80\"\n"), std::string::npos);

  HiveTree back;
  ASSERT_EQ(HiveTree::Parse(text, &back), ERROR_SUCCESS);
  // Looking the key up in other cases still finds it.
  const HiveKey* read = back.Find({"software", "TERVANE", "quillet"});
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->values, key->values);
  ASSERT_NE(back.Find({"SYSTEM", "Empty]Key"}), nullptr);
  EXPECT_EQ(back.root().values, tree.root().values);
  // Serializing the parsed tree gives the same text again, so the form is stable.
  EXPECT_EQ(back.Serialize(), text);
}

TEST(RegistryHive, KeysKeepTheirCaseAndSortWithoutIt) {
  HiveTree tree;
  tree.Create({"Software", "beta"});
  tree.Create({"SOFTWARE", "Alpha"});
  // Three spellings of Software, and two of beta, each name one key, and each key keeps its first
  // spelling.
  tree.Create({"software", "BETA", "gamma"});
  const HiveKey* software = tree.Find({"sOfTwArE"});
  ASSERT_NE(software, nullptr);
  EXPECT_EQ(software->name, "Software");
  ASSERT_EQ(software->subkeys.size(), 2u);
  // Subkeys are kept in order ignoring case, and "beta" keeps its lowercase first spelling.
  EXPECT_EQ(software->subkeys[0]->name, "Alpha");
  EXPECT_EQ(software->subkeys[1]->name, "beta");
  // Remove takes the whole subtree, and removing a key that is gone returns false.
  EXPECT_TRUE(tree.Remove({"SOFTWARE", "Beta"}));
  EXPECT_EQ(tree.Find({"Software", "beta", "gamma"}), nullptr);
  EXPECT_FALSE(tree.Remove({"Software", "beta"}));
}

TEST(RegistryHive, TextThatIsNotAHiveIsRefusedWithItsLine) {
  const struct {
    const char* text;
    size_t line;
  } cases[] = {
      {"REGEDIT4\n", 1},
      {"QUILLET-REGISTRY 1\n\"a\"=dword:00000001\n", 2},          // value before any key
      {"QUILLET-REGISTRY 1\n[K]\n\"a\"=dword:0001\n", 3},         // short dword
      {"QUILLET-REGISTRY 1\n[K]\n\"a\"=binary:0g\n", 3},          // not hex
      {"QUILLET-REGISTRY 1\n[K]\n\"a\"=binary:012\n", 3},         // half a byte
      {"QUILLET-REGISTRY 1\n[K]\n\"a\"=qword:01\n", 3},           // unknown kind
      {"QUILLET-REGISTRY 1\n[K]\n\"a=sz:\"x\"\n", 3},             // name not closed
      {"QUILLET-REGISTRY 1\n[K]\n\"a\"=sz:\"x\\q\"\n", 3},        // unknown escape
      {"QUILLET-REGISTRY 1\n[K]\n\"a\"=sz:\"x\\x00\"\n", 3},      // NUL inside text
      {"QUILLET-REGISTRY 1\n[K]\n\"a\"=sz:\"\xff\"\n", 3},        // not UTF-8
      {"QUILLET-REGISTRY 1\n[K]\n\"a\"=sz:\"x\" \n", 3},          // trailing text
      {"QUILLET-REGISTRY 1\n[K]\n\"a\"=hex(x):00\n", 3},
      {"QUILLET-REGISTRY 1\n[K\n", 2},
      {"QUILLET-REGISTRY 1\n[K\x01]\n", 2},
  };
  for (const auto& c : cases) {
    HiveTree tree;
    size_t line = 0;
    EXPECT_EQ(HiveTree::Parse(c.text, &tree, &line), ERROR_BADDB) << c.text;
    EXPECT_EQ(line, c.line) << c.text;
  }
  HiveTree tree;
  // Empty text is an empty hive, not an error.
  EXPECT_EQ(HiveTree::Parse("", &tree), ERROR_SUCCESS);
  // CRLF line ends, '#' comment lines and blank lines are all accepted.
  EXPECT_EQ(HiveTree::Parse("QUILLET-REGISTRY 1\r\n# note\r\n\r\n[K]\r\n\"a\"=sz:\"b\"\r\n", &tree),
            ERROR_SUCCESS);
  EXPECT_NE(tree.Find({"k"}), nullptr);
}

}  // namespace
}  // namespace quillet::platform::registry_detail
