// Protected zip archives, checked with the tools people open them with: unzip, 7-Zip, and
// Python's zipfile for the header fields.
#include "desktop/packaging/zip_package_writer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "desktop/packaging/zip_error.h"
#include "desktop/packaging/zip_writer.h"
#include "platform/error.h"
#include "tests/packaging/package_fixture.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;
using test::RunCommand;
using test::TempDir;
using test::WriteFileText;

const char* const kPython = "/usr/bin/python3";

// One line per entry: name, method, flags, version needed, version made by, host system, file
// attributes (the low byte of the external attributes), Unix file type (4 folder, 8 file),
// size, compressed size.
std::string Describe(const std::string& archive) {
  std::string output;
  const std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "for i in z.infolist():\n"
      "    print(i.filename, i.compress_type, i.flag_bits, i.extract_version, i.create_version,\n"
      "          i.create_system, i.external_attr & 255, i.external_attr >> 28, i.file_size,\n"
      "          i.compress_size)\n";
  EXPECT_EQ(RunCommand(std::string(kPython) + " -c '" + script + "' '" + archive + "' 2>&1", &output), 0)
      << output;
  return output;
}

class ZipPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileText(source_ / "three.bin", "abc");
    WriteFileText(source_ / "empty.txt", "");
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + " of a compressible file\n";
    WriteFileText(source_ / "big.txt", text);
    test::WriteBytes(source_ / "noise.bin", test::RandomBytes(150000, 3));  // spans several buffers
    fs::create_directories(source_ / "Docs/inner");
    WriteFileText(source_ / "Docs/inner/deep.txt", "deep");
    WriteFileText(source_ / "\xC3\xA9t\xC3\xA9.txt", "summer");
  }

  ZipPackageResult Write(const std::string& archive, std::u16string_view password,
                         const std::vector<std::string>& names) {
    ZipPackageWriter writer;
    writer.Begin(source_.path());
    for (const auto& name : names) writer.Add(name);
    ZipPackageResult result = writer.Write(archive, password);
    writer.End();
    return result;
  }

  const std::vector<std::string> all_ = {"three.bin", "empty.txt", "big.txt", "noise.bin", "Docs",
                                         "\xC3\xA9t\xC3\xA9.txt"};
  TempDir source_;
  TempDir out_;
};

TEST_F(ZipPackageTest, UnzipAnd7zipAcceptTheArchiveAndRefuseAWrongPassword) {
  if (!test::HaveCommand("unzip") || !test::HaveCommand("7z")) GTEST_SKIP() << "unzip or 7z missing";
  const std::string archive = out_ / "a.zip";
  const ZipPackageResult result = Write(archive, u"Secret-9", all_);
  ASSERT_EQ(result.error, 0u);
  EXPECT_FALSE(result.passwordRefused);
  std::string output;
  EXPECT_EQ(RunCommand("unzip -t -P Secret-9 '" + archive + "' 2>&1", &output), 0) << output;
  EXPECT_EQ(RunCommand("7z t -pSecret-9 '" + archive + "' 2>&1", &output), 0) << output;
  EXPECT_NE(RunCommand("unzip -t -P Secret-8 '" + archive + "' 2>&1", &output), 0) << output;
  EXPECT_NE(RunCommand("7z t -pSecret-8 '" + archive + "' 2>&1", &output), 0) << output;

  // unzip gives back every byte.
  ASSERT_EQ(RunCommand("cd '" + out_.path() + "' && mkdir x && cd x && unzip -q -P Secret-9 ../a.zip 2>&1",
                       &output),
            0)
      << output;
  for (const char* name : {"three.bin", "empty.txt", "big.txt", "noise.bin", "\xC3\xA9t\xC3\xA9.txt"}) {
    EXPECT_EQ(test::ReadBytes(out_ / "x/" + name), test::ReadBytes(source_ / name)) << name;
  }
  // A folder gives its entry only, not its contents.
  EXPECT_TRUE(fs::is_directory(out_ / "x/Docs"));
  EXPECT_TRUE(fs::is_empty(out_ / "x/Docs"));
}

TEST_F(ZipPackageTest, EntryChoices) {
  if (!fs::exists(kPython)) GTEST_SKIP() << "python3 missing";
  const std::string archive = out_ / "a.zip";
  ASSERT_EQ(Write(archive, u"Secret-9", all_).error, 0u);
  const std::string text = Describe(archive);
  // Encrypted entries carry bit 0 and a data descriptor (bit 3), deflated ones bit 2, UTF-8
  // names bit 11. Empty files get no encryption and so no 12-byte header; 3 bytes are stored
  // (3 + 12 bytes of encryption header).
  const char* expected[] = {
      "three.bin 0 9 20 20 3 32 8 3 15\n",
      "empty.txt 0 0 10 20 3 32 8 0 0\n",
      "big.txt 8 13 20 20 3 32 8 ",
      "noise.bin 8 13 20 20 3 32 8 150000 ",
      "Docs/ 0 0 10 20 3 16 4 0 0\n",
      "\xC3\xA9t\xC3\xA9.txt 8 2061 20 20 3 32 8 6 ",
  };
  size_t from = 0;
  for (const char* line : expected) {
    const size_t at = text.find(line, from);
    EXPECT_NE(at, std::string::npos) << "missing " << line << " in\n" << text;
    if (at != std::string::npos) from = at;
  }
}

TEST_F(ZipPackageTest, PasswordsOutsideAsciiAndEmptyPasswordsGiveAnUnencryptedArchive) {
  if (!test::HaveCommand("unzip") || !fs::exists(kPython)) GTEST_SKIP() << "unzip or python3 missing";
  const std::pair<std::u16string, bool> cases[] = {{u"p\u00e4ssword", true}, {u"", false}};
  for (const auto& [password, refused] : cases) {
    const std::string archive = out_ / "plain.zip";
    fs::remove(archive);
    const ZipPackageResult result = Write(archive, password, {"three.bin", "big.txt"});
    ASSERT_EQ(result.error, 0u);
    EXPECT_EQ(result.passwordRefused, refused);
    const std::string text = Describe(archive);
    EXPECT_NE(text.find("three.bin 0 0 10 "), std::string::npos) << text;
    EXPECT_NE(text.find("big.txt 8 4 20 "), std::string::npos) << text;
    std::string output;
    EXPECT_EQ(RunCommand("unzip -t '" + archive + "' </dev/null 2>&1", &output), 0) << output;
  }
}

TEST_F(ZipPackageTest, UnreadableItemsAreLeftOutAndTheArchiveStaysSound) {
  if (!test::HaveCommand("unzip")) GTEST_SKIP() << "unzip missing";
  const std::string archive = out_ / "a.zip";
  const ZipPackageResult result = Write(archive, u"pw", {"three.bin", "vanished.txt", "big.txt"});
  ASSERT_EQ(result.error, 0u);
  ASSERT_EQ(result.skipped.size(), 1u);
  EXPECT_EQ(result.skipped[0].first, "vanished.txt");
  EXPECT_EQ(result.skipped[0].second, platform::ERROR_FILE_NOT_FOUND);
  std::string output;
  EXPECT_EQ(RunCommand("unzip -t -P pw '" + archive + "' 2>&1", &output), 0) << output;
  EXPECT_NE(output.find("big.txt"), std::string::npos);
}

TEST_F(ZipPackageTest, AnArchiveThatCannotBeCreatedIsReported) {
  const ZipPackageResult result = Write(out_ / "missing/a.zip", u"pw", {"three.bin"});
  EXPECT_EQ(result.error, platform::ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(fs::exists(out_ / "missing"));
}

// The zip layer also writes to memory, for callers that send an archive on without a file.
TEST_F(ZipPackageTest, MemorySinkHoldsTheSameArchive) {
  if (!test::HaveCommand("unzip")) GTEST_SKIP() << "unzip missing";
  ZipBuffer buffer;
  {
    ZipWriter zip(std::make_unique<ZipMemorySink>(&buffer));
    EXPECT_TRUE(zip.SetPassword("pw"));
    zip.Add(source_ / "big.txt", "big.txt");
    zip.Add(source_ / "Docs", "Docs");
    EXPECT_THROW(zip.Add(source_ / "nothing", "nothing"), ZipError);
    EXPECT_FALSE(zip.Broken());
    zip.Close();
  }
  test::WriteBytes(out_ / "m.zip", buffer.bytes());
  std::string output;
  EXPECT_EQ(RunCommand("unzip -t -P pw '" + (out_ / "m.zip") + "' 2>&1", &output), 0) << output;
  EXPECT_NE(output.find("Docs/"), std::string::npos) << output;
}

TEST(ZipWriter, PasswordBytesMustBe7BitAndNonZero) {
  ZipBuffer buffer;
  ZipWriter zip(std::make_unique<ZipMemorySink>(&buffer));
  EXPECT_TRUE(zip.SetPassword("plain ASCII ~"));
  EXPECT_TRUE(zip.Encrypting());
  EXPECT_FALSE(zip.SetPassword("caf\xC3\xA9"));
  EXPECT_FALSE(zip.Encrypting()) << "a refused password must forget the old one";
  EXPECT_FALSE(zip.SetPassword(std::string("a\0b", 3)));
  EXPECT_TRUE(zip.SetPassword(""));
  EXPECT_FALSE(zip.Encrypting());
}

}  // namespace
}  // namespace quillet
