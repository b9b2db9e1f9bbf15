/*
 * Checks the package writer's payload encoding byte for byte and through ParsePayload, covering
 * folder walking order and what happens to links, pipes and missing items. Partial-block
 * Blowfish-CBC encipherment is checked against the openssl command line, and typed UTF-16
 * passwords against the bytes they become. A fixture lays a 1000-byte stub into a program folder
 * and points program-folder lookup at it; its Write helper calls Begin, Add, Payload, Write and
 * End in that order. The written file is then checked as stub, payload and 21-byte trailer, read
 * back with PackageReader, and compared across packages and across two runs for distinct salts.
 */
#include "desktop/packaging/exe_package_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "common/key_derivation.h"
#include "desktop/packaging/package_format.h"
#include "desktop/packaging/package_reader.h"
#include "tests/packaging/package_fixture.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempDir;
using test::WriteFileText;

// Every value is cut to its low byte, so characters and small numbers can be mixed in one list.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(uint8_t(v));
  return out;
}

// Only Begin, Add and Payload are used, so no stub or password is involved; the payload is copied
// out before the writer goes away.
std::vector<uint8_t> PayloadFor(const std::string& base, const std::vector<std::string>& items) {
  ExePackageWriter writer;
  writer.Begin(base);
  for (const auto& item : items) writer.Add(item);
  return {writer.Payload().begin(), writer.Payload().end()};
}

TEST(ExePayload, LayoutExamplesByteForByte) {
  TempDir dir;
  WriteFileText(dir / "a", "");
  fs::create_directory(dir / "F");
  WriteFileText(dir / "F/x.txt", "hi");

  // With nothing selected the payload is the single byte 1, the same byte that ends every payload
  // below.
  EXPECT_EQ(PayloadFor(dir.path(), {}), Bytes({1}));
  // Tag 3 for a file, the name as UTF-16LE ('a', 0) with a two-byte zero terminator, an eight-byte
  // little-endian size of 0, no content, then the closing 1.
  EXPECT_EQ(PayloadFor(dir.path(), {"a"}),
            Bytes({3, 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  // The base folder may be given with or without its trailing separator.
  EXPECT_EQ(PayloadFor(dir.path() + "/", {"F"}),
            Bytes({2, 'F', 0, 0, 0,                                                //
                   3, 'F', 0, '\\', 0, 'x', 0, '.', 0, 't', 0, 'x', 0, 't', 0, 0, 0,  //
                   2, 0, 0, 0, 0, 0, 0, 0, 'h', 'i',                               //
                   1}));
}

// The expected order shows each folder followed by its whole subtree before its next sibling: F\A
// and F\A\z come before F\b.txt.
TEST(ExePayload, FolderContentsFollowDepthFirstInListingOrder) {
  TempDir dir;
  fs::create_directories(dir / "F/A");
  WriteFileText(dir / "F/b.txt", "b");
  WriteFileText(dir / "F/A/z", "zz");
  WriteFileText(dir / "F/C.txt", "");
  WriteFileText(dir / "one", "1");

  PackageReader reader;
  std::vector<uint8_t> file = PayloadFor(dir.path(), {"one", "F"});
  std::vector<PackageEntry> entries;
  std::string problem;
  // On failure problem holds the reason, which is printed with the assertion.
  ASSERT_TRUE(ParsePayload(file, &entries, &problem)) << problem;
  std::vector<std::u16string> order;
  for (const auto& e : entries) order.push_back(e.path);
  EXPECT_EQ(order, (std::vector<std::u16string>{u"one", u"F", u"F\\A", u"F\\A\\z", u"F\\b.txt",
                                                 u"F\\C.txt"}));
}

// Links to folders below a selected folder are not followed (a link back to the folder would
// otherwise never end); links to files are packed as files; pipes and vanished items are left
// out instead of blocking or packing a stranger's listing.
TEST(ExePayload, LinksPipesAndVanishedItems) {
  TempDir dir;
  fs::create_directories(dir / "F/real");
  WriteFileText(dir / "F/real/data", "data");
  // This link points back at F itself, so following it would recurse without end.
  fs::create_directory_symlink(dir / "F", dir / "F/loop");
  fs::create_symlink(dir / "F/real/data", dir / "F/link-to-file");
  ASSERT_EQ(::mkfifo((dir / "F/pipe").c_str(), 0600), 0);

  // "gone" was never created, so the writer meets a missing selected item as well as the link,
  // file link and pipe inside F.
  const auto payload = PayloadFor(dir.path(), {"gone", "F"});
  std::vector<PackageEntry> entries;
  std::string problem;
  ASSERT_TRUE(ParsePayload(payload, &entries, &problem)) << problem;
  std::vector<std::u16string> order;
  for (const auto& e : entries) order.push_back(e.path);
  EXPECT_EQ(order, (std::vector<std::u16string>{u"F", u"F\\link-to-file", u"F\\real",
                                                 u"F\\real\\data"}));
  // Entry 1 is the file link, and its size 4 is the length of "data", the content of its target.
  EXPECT_EQ(entries[1].size, 4u);
}

// Only whole 8-byte blocks are enciphered; the last L mod 8 bytes stay plain. The head is checked
// against openssl's Blowfish-CBC. openssl takes 16-byte Blowfish keys only, but Blowfish cycles
// the key bytes through its schedule, so the 8-byte key K is the same key as K || K.
TEST(ExePayload, PartialBlockEnciphermentMatchesOpenssl) {
  if (!test::HaveCommand("openssl")) GTEST_SKIP() << "openssl missing";
  TempDir dir;
  const std::array<uint8_t, 8> salt = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t key[8], iv[8];
  // The same 8-byte key and IV derived from password and salt are handed to openssl below.
  ASSERT_EQ(DeriveKeyMaterial("secret", salt, key, iv), STATUS_SUCCESS);
  auto hex = [](const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) s += {digits[p[i] >> 4], digits[p[i] & 15]};
    return s;
  };
  // The lengths cover no whole block (1, 7), exactly one (8), one block plus a tail (13, 14), two
  // blocks (16) and two blocks plus 7 bytes (23).
  for (size_t length : {1, 7, 8, 13, 14, 16, 23}) {
    SCOPED_TRACE(length);
    const auto plain = test::RandomBytes(length, uint32_t(length));
    auto sealed = plain;
    ASSERT_EQ(EncipherPayload(sealed, "secret", salt), STATUS_SUCCESS);
    // For 13 bytes the head is 8, so bytes 8 to 12 must stay plain; for 7 the head is 0.
    const size_t head = length - length % 8;
    EXPECT_TRUE(std::equal(sealed.begin() + ptrdiff_t(head), sealed.end(), plain.begin() + ptrdiff_t(head)));
    if (head > 0) {
      EXPECT_NE(std::vector<uint8_t>(sealed.begin(), sealed.begin() + 8),
                std::vector<uint8_t>(plain.begin(), plain.begin() + 8));
      test::WriteBytes(dir / "in", std::vector<uint8_t>(sealed.begin(), sealed.begin() + ptrdiff_t(head)));
      // -nopad fits because the head is made of whole blocks with no padding; Blowfish needs the
      // legacy provider, and the default provider is loaded alongside it.
      const std::string command = "openssl enc -d -bf-cbc -nopad -provider legacy -provider default -K " +
                                  hex(key, 8) + hex(key, 8) + " -iv " + hex(iv, 8) + " -in " +
                                  (dir / "in") + " -out " + (dir / "out") + " 2>&1";
      std::string output;
      ASSERT_EQ(test::RunCommand(command, &output), 0) << output;
      EXPECT_EQ(ReadBytes(dir / "out"), std::vector<uint8_t>(plain.begin(), plain.begin() + ptrdiff_t(head)));
    } else {
      // Below eight bytes encipherment must leave the data unchanged.
      EXPECT_EQ(sealed, plain);
    }
    // Deciphering with the same password and salt must restore the original bytes for every
    // length.
    ASSERT_EQ(DecipherPayload(sealed, "secret", salt), STATUS_SUCCESS);
    EXPECT_EQ(sealed, plain);
  }
}

TEST(ExePayload, PasswordBytes) {
  struct Case {
    std::u16string typed;
    std::string bytes;
  } cases[] = {
      {u"secret", "secret"},
      {u"caf\u00e9!", "caf\xe9!"},             // Latin-1 letters keep their one-byte value
      {u"ab\u0394cd", "ab"},                   // the text ends at the first unit above U+00FF
      {std::u16string(u"ab\0cd", 5), "ab"},   // and at a zero
      {std::u16string(300, u'x'), std::string(255, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(PackagePasswordBytes(c.typed), c.bytes);
}

class ExePackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A recognisable 1000-byte pattern, so the tests can tell where the stub ends.
    stub_ = std::vector<uint8_t>(1000);
    for (size_t i = 0; i < stub_.size(); ++i) stub_[i] = uint8_t(i * 31 + 7);
    fs::create_directory(programDir_ / "bin");
    test::WriteBytes(programDir_ / "bin/UnsealStub.dat", stub_);
    WriteFileText(source_ / "a", "");
    fs::create_directory(source_ / "F");
    WriteFileText(source_ / "F/x.txt", "hello, world");
  }

  // The payload is copied before Write is called, so it can be compared with the size of what
  // lands in the file.
  ExeWriteResult Write(const std::string& destination, std::u16string_view password,
                       std::vector<uint8_t>* payload = nullptr) {
    ExePackageWriter writer;
    writer.Begin(source_.path());
    writer.Add("a");
    writer.Add("F");
    if (payload) payload->assign(writer.Payload().begin(), writer.Payload().end());
    const ExeWriteResult result = writer.Write(destination, password);
    writer.End();
    return result;
  }

  TempDir programDir_;
  TempDir source_;
  TempDir out_;
  // Declared after programDir_, so that folder exists before the scope points program-folder
  // lookup at its bin subfolder.
  test::ProgramDirScope scope_{programDir_ / "bin"};
  std::vector<uint8_t> stub_;
};

TEST_F(ExePackageTest, FileIsStubPayloadAndTrailer) {
  std::vector<uint8_t> payload;
  ASSERT_EQ(Write(out_ / "p.exe", u"secret", &payload), ExeWriteResult::Written);
  const auto file = ReadBytes(out_ / "p.exe");
  // The trailer is the 8-byte salt at size - 21, the payload length L with its low byte at size -
  // 13, and the 5-byte signature at the end; here that is 1000 + L + 21 bytes.
  ASSERT_EQ(file.size(), stub_.size() + payload.size() + 21);
  EXPECT_TRUE(std::equal(stub_.begin(), stub_.end(), file.begin()));
  EXPECT_EQ(std::string(file.end() - 5, file.end()), "CxSig");
  EXPECT_EQ(file[file.size() - 13], payload.size());  // low byte of L
  EXPECT_TRUE(HasPackageSignature(out_ / "p.exe"));
  struct stat st {};
  ASSERT_EQ(::stat((out_ / "p.exe").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u) << "a package must be runnable";

  PackageReader reader;
  ASSERT_EQ(reader.Open(out_ / "p.exe"), PackageError::None);
  EXPECT_EQ(reader.PayloadOffset(), stub_.size());
  ASSERT_EQ(reader.Unseal("secret"), PackageError::None);
  // The entries are a, F and F\x.txt, so index 2 holds the text file.
  ASSERT_EQ(reader.Entries().size(), 3u);
  const auto content = reader.Content(reader.Entries()[2]);
  EXPECT_EQ(std::string(content.begin(), content.end()), "hello, world");
}

// The salt comes from the system's random source, so even the first packages of two runs, and
// two packages of one run, never share it.
TEST_F(ExePackageTest, TwoPackagesOfOneRunDiffer) {
  ASSERT_EQ(Write(out_ / "1.exe", u"secret"), ExeWriteResult::Written);
  ASSERT_EQ(Write(out_ / "2.exe", u"secret"), ExeWriteResult::Written);
  const auto first = ReadBytes(out_ / "1.exe");
  const auto second = ReadBytes(out_ / "2.exe");
  ASSERT_EQ(first.size(), second.size());
  // The trailer begins with the 8-byte salt; the enciphered payload between stub and trailer must
  // differ too, though password and content are the same.
  const size_t trailer = first.size() - 21;
  EXPECT_NE(std::vector<uint8_t>(first.begin() + ptrdiff_t(trailer), first.begin() + ptrdiff_t(trailer) + 8),
            std::vector<uint8_t>(second.begin() + ptrdiff_t(trailer), second.begin() + ptrdiff_t(trailer) + 8));
  EXPECT_NE(std::vector<uint8_t>(first.begin() + ptrdiff_t(stub_.size()), first.begin() + ptrdiff_t(trailer)),
            std::vector<uint8_t>(second.begin() + ptrdiff_t(stub_.size()), second.begin() + ptrdiff_t(trailer)));
}

// The test runs itself twice as a child process; each child writes its process's first package
// where it is told, and the two must differ in their salts.
TEST_F(ExePackageTest, FirstPackagesOfTwoRunsDiffer) {
  // Set only in a child run: the child writes its first package to the given path and stops there.
  if (const char* target = std::getenv("QUILLET_TEST_PACKAGE_OUT")) {
    ASSERT_EQ(Write(target, u"secret"), ExeWriteResult::Written);
    return;
  }
  std::vector<std::vector<uint8_t>> salts;
  for (const char* name : {"run1.exe", "run2.exe"}) {
    std::string output;
    // /proc/<pid>/exe re-runs this same test binary, filtered down to this one test, with the
    // output path passed through the environment.
    ASSERT_EQ(test::RunCommand("QUILLET_TEST_PACKAGE_OUT=" + (out_ / name) +
                                   " /proc/" + std::to_string(::getpid()) + "/exe" +
                                   " --gtest_filter=ExePackageTest.FirstPackagesOfTwoRunsDiffer 2>&1",
                               &output),
              0)
        << output;
    const auto file = ReadBytes(out_ / name);
    ASSERT_GT(file.size(), 21u);
    // Bytes size - 21 up to size - 13 are the salt.
    salts.emplace_back(file.end() - 21, file.end() - 13);
  }
  EXPECT_NE(salts[0], salts[1]);
}

TEST_F(ExePackageTest, CharactersAboveLatin1EndThePassword) {
  // U+0394 lies above U+00FF, so the stored password is only "abc".
  ASSERT_EQ(Write(out_ / "p.exe", u"abc\u0394def"), ExeWriteResult::Written);
  PackageReader reader;
  ASSERT_EQ(reader.Open(out_ / "p.exe"), PackageError::None);
  EXPECT_EQ(reader.Unseal("abcdef"), PackageError::WrongPassword);
  EXPECT_EQ(reader.Unseal("abc"), PackageError::None);
}

TEST_F(ExePackageTest, MissingStubGivesMessage258AndLeavesAnEmptyFile) {
  fs::remove(programDir_ / "bin/UnsealStub.dat");
  const ExeWriteResult result = Write(out_ / "p.exe", u"secret");
  EXPECT_EQ(result, ExeWriteResult::NoStub);
  EXPECT_EQ(MessageIdFor(result), 258u);
  // The destination is still created and left at zero bytes when the stub is missing.
  ASSERT_TRUE(fs::exists(out_ / "p.exe"));
  EXPECT_EQ(fs::file_size(out_ / "p.exe"), 0u);
}

TEST_F(ExePackageTest, UncreatableDestinationWritesNothing) {
  const ExeWriteResult result = Write(out_ / "no-such-folder/p.exe", u"secret");
  EXPECT_EQ(result, ExeWriteResult::CannotCreate);
  // A destination that cannot be created maps to message id 0.
  EXPECT_EQ(MessageIdFor(result), 0u);
}

}  // namespace
}  // namespace quillet
