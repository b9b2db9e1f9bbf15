// Protected zip archives, checked with the tools people open them with: unzip, 7-Zip, and
// Python's zipfile for the header fields.
#include "desktop/packaging/zip_package_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>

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

// The paths whose presence or content differs between two snapshots, for a readable failure.
std::string TreeDifference(const std::vector<std::pair<std::string, std::string>>& expected,
                           const std::vector<std::pair<std::string, std::string>>& actual) {
  std::map<std::string, std::string> left(expected.begin(), expected.end());
  std::map<std::string, std::string> right(actual.begin(), actual.end());
  std::string difference;
  for (const auto& [path, content] : left) {
    const auto it = right.find(path);
    if (it == right.end()) difference += "missing " + path + "\n";
    else if (it->second != content) difference += "different " + path + "\n";
  }
  for (const auto& [path, content] : right) {
    if (!left.count(path)) difference += "extra " + path + "\n";
  }
  return difference;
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
    // A selected folder brings its whole tree: a nested file, a deflated one, an empty folder.
    fs::create_directories(source_ / "Docs/inner");
    fs::create_directories(source_ / "Docs/empty");
    WriteFileText(source_ / "Docs/inner/deep.txt", "deep");
    WriteFileText(source_ / "Docs/report.txt", text.substr(0, 4000));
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

// Every file of the source tree, nested ones included, comes back byte for byte with the right
// password. With a wrong one neither tool gives back a byte: unzip writes no file, 7-Zip leaves
// empty files behind (its own way); only the folders, which are never encrypted, appear.
TEST_F(ZipPackageTest, UnzipAnd7zipGiveBackTheWholeTreeAndNothingForAWrongPassword) {
  if (!test::HaveCommand("unzip") || !test::HaveCommand("7z")) GTEST_SKIP() << "unzip or 7z missing";
  const std::string archive = out_ / "a.zip";
  const ZipPackageResult result = Write(archive, u"Secret-9", all_);
  ASSERT_EQ(result.error, 0u);
  EXPECT_FALSE(result.passwordRefused);
  EXPECT_TRUE(result.skipped.empty());
  const auto expected = test::SnapshotTree(source_.path());

  const struct {
    const char* tool;
    const char* before;  // run in the output folder: before, the password, after
    const char* after;
  } tools[] = {{"unzip", "unzip -q -P ", " ../a.zip"}, {"7z", "7z x -y -p", " ../a.zip"}};
  for (const auto& t : tools) {
    for (const bool right : {true, false}) {
      const std::string folder = out_ / (std::string(t.tool) + (right ? "-right" : "-wrong"));
      fs::create_directory(folder);
      std::string output;
      const int status = RunCommand("cd '" + folder + "' && " + t.before + (right ? "Secret-9" : "Secret-8") +
                                        t.after + " </dev/null 2>&1",
                                    &output);
      if (right) {
        EXPECT_EQ(status, 0) << t.tool << "\n" << output;
        EXPECT_EQ(TreeDifference(expected, test::SnapshotTree(folder)), "") << t.tool;
        continue;
      }
      EXPECT_NE(status, 0) << t.tool << "\n" << output;
      for (const auto& [path, content] : test::SnapshotTree(folder)) {
        EXPECT_EQ(content, "") << t.tool << " gave back " << path;
      }
    }
  }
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
      "Docs/empty/ 0 0 10 20 3 16 4 0 0\n",
      "Docs/inner/ 0 0 10 20 3 16 4 0 0\n",
      "Docs/inner/deep.txt 0 9 20 20 3 32 8 4 16\n",
      "Docs/report.txt 8 13 20 20 3 32 8 4000 ",
      "\xC3\xA9t\xC3\xA9.txt 8 2061 20 20 3 32 8 6 ",
  };
  size_t from = 0;
  for (const char* line : expected) {
    const size_t at = text.find(line, from);
    EXPECT_NE(at, std::string::npos) << "missing " << line << " in\n" << text;
    if (at != std::string::npos) from = at;
  }
}

// The zip layer encrypts only with ASCII passwords. Any other is refused before a byte is
// written: a "protected" archive that is not encrypted must never appear. An empty password
// asks for no encryption and gets none.
TEST_F(ZipPackageTest, PasswordsTheLayerCannotUseWriteNothing) {
  if (!test::HaveCommand("unzip") || !fs::exists(kPython)) GTEST_SKIP() << "unzip or python3 missing";
  const struct {
    std::u16string password;
    bool refused;
  } cases[] = {
      {u"p\u00e4ssword", true},
      {u"\u20ac-sign-only", true},
      {std::u16string(u"pass\0word", 9), true},
      {u"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ZipPackageWriter::PasswordUsable(c.password), !c.refused);
    const std::string archive = out_ / "plain.zip";
    fs::remove(archive);
    const ZipPackageResult result = Write(archive, c.password, {"three.bin", "big.txt", "Docs"});
    EXPECT_EQ(result.passwordRefused, c.refused);
    if (c.refused) {
      EXPECT_EQ(result.error, platform::ERROR_INVALID_PARAMETER);
      EXPECT_FALSE(fs::exists(archive));
      continue;
    }
    ASSERT_EQ(result.error, 0u);
    const std::string text = Describe(archive);
    EXPECT_NE(text.find("three.bin 0 0 10 "), std::string::npos) << text;
    EXPECT_NE(text.find("big.txt 8 4 20 "), std::string::npos) << text;
    EXPECT_NE(text.find("Docs/inner/deep.txt 0 0 10 "), std::string::npos) << text;
    std::string output;
    EXPECT_EQ(RunCommand("unzip -t '" + archive + "' </dev/null 2>&1", &output), 0) << output;
  }
}

// Below a selected folder the archive takes what the self-extracting form takes: links to files
// as files, nothing for links to folders (a loop) and for pipes.
TEST_F(ZipPackageTest, LinksAndPipesBelowAFolder) {
  if (!fs::exists(kPython)) GTEST_SKIP() << "python3 missing";
  fs::create_directories(source_ / "F/real");
  WriteFileText(source_ / "F/real/data", "data");
  fs::create_directory_symlink(source_ / "F", source_ / "F/loop");
  fs::create_symlink(source_ / "F/real/data", source_ / "F/link-to-file");
  fs::create_symlink(source_ / "F/nowhere", source_ / "F/dangling");
  ASSERT_EQ(::mkfifo((source_ / "F/pipe").c_str(), 0600), 0);
  const std::string archive = out_ / "links.zip";
  const ZipPackageResult result = Write(archive, u"Secret-9", {"F"});
  ASSERT_EQ(result.error, 0u);
  EXPECT_TRUE(result.skipped.empty());
  std::istringstream lines(Describe(archive));
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);) names.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(names, (std::vector<std::string>{"F/", "F/link-to-file", "F/real/", "F/real/data"}));
}

TEST_F(ZipPackageTest, UnreadableItemsAreLeftOutAndTheArchiveStaysSound) {
  if (!test::HaveCommand("unzip")) GTEST_SKIP() << "unzip missing";
  // Inside a folder too: a file that cannot be read and a folder that cannot be listed are
  // named, not silently missing. Root reads them all the same.
  const bool locked = ::geteuid() != 0;
  if (locked) {
    fs::permissions(source_ / "Docs/inner/deep.txt", fs::perms::none);
    fs::permissions(source_ / "Docs/empty", fs::perms::none);
  }
  const std::string archive = out_ / "a.zip";
  const ZipPackageResult result = Write(archive, u"pw", {"three.bin", "vanished.txt", "Docs", "big.txt"});
  if (locked) {
    fs::permissions(source_ / "Docs/inner/deep.txt", fs::perms::owner_all);
    fs::permissions(source_ / "Docs/empty", fs::perms::owner_all);
  }
  ASSERT_EQ(result.error, 0u);
  std::vector<std::pair<std::string, uint32_t>> expected = {{"vanished.txt", platform::ERROR_FILE_NOT_FOUND}};
  if (locked) {
    expected.emplace_back("Docs/empty", platform::ERROR_ACCESS_DENIED);
    expected.emplace_back("Docs/inner/deep.txt", platform::ERROR_ACCESS_DENIED);
  }
  EXPECT_EQ(result.skipped, expected);
  std::string output;
  EXPECT_EQ(RunCommand("unzip -t -P pw '" + archive + "' 2>&1", &output), 0) << output;
  EXPECT_NE(output.find("big.txt"), std::string::npos);
  EXPECT_NE(output.find("Docs/report.txt"), std::string::npos);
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
