/*
 * Tests the reading side of packages. PackageReader reads a package from a file with Open or from
 * memory with Load, and sorts out foreign and damaged ones. Unseal then tries a password,
 * ParsePayload splits a plain payload into entries, and ConfinedEntryPath decides whether an entry
 * name may be used. ExtractPackage writes the tree and fills an ExtractReport. Each extraction
 * here needs Open and Unseal to succeed first. Packages come either from ExePackageWriter over a
 * sample tree or, for damaged and hostile cases, from the fixture's raw builder around kFakeStub.
 */
#include "desktop/packaging/package_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>

#include "desktop/packaging/entry_names.h"
#include "desktop/packaging/exe_package_writer.h"
#include "desktop/packaging/package_extractor.h"
#include "platform/error.h"
#include "tests/packaging/package_fixture.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;
using test::RawEntry;
using test::TempDir;
using test::WriteFileText;

// Used as the program part in front of the payload. Being one repeated byte, it cannot contain the
// signature, and no built binary is needed.
const std::vector<uint8_t> kFakeStub(300, 0x90);

// A tree with what packages must carry: nested and empty folders, an empty file, binary data
// larger than one read, and a name outside ASCII.
void MakeSampleTree(const std::string& root) {
  fs::create_directories(root + "/Reports/2006");
  fs::create_directories(root + "/Reports/Empty");
  WriteFileText(root + "/Reports/2006/May.doc", "May report");
  WriteFileText(root + "/Reports/empty.txt", "");
  test::WriteBytes(root + "/Reports/blob.bin", test::RandomBytes(300000, 42));
  WriteFileText(root + "/\xC3\x9C" "ber.txt", "umlaut");
}

// The writer's calls go Begin, Add for each top-level name, Write, End. The reader then opens,
// unseals and extracts the result, which must match the source tree byte for byte.
TEST(PackageReader, WriterReaderAndExtractorRestoreTheTree) {
  TempDir programDir, source, out;
  test::WriteBytes(programDir / "UnsealStub.dat", kFakeStub);
  test::ProgramDirScope scope(programDir.path());
  MakeSampleTree(source.path());
  ExePackageWriter writer;
  writer.Begin(source.path());
  writer.Add("Reports");
  writer.Add("\xC3\x9C" "ber.txt");
  ASSERT_EQ(writer.Write(out / "pkg.exe", u"correct horse"), ExeWriteResult::Written);
  writer.End();

  PackageReader reader;
  ASSERT_EQ(reader.Open(out / "pkg.exe"), PackageError::None);
  // A wrong password is told apart before anything is written, and the payload stays intact
  // for the next try.
  EXPECT_EQ(reader.Unseal("wrong horse"), PackageError::WrongPassword);
  ASSERT_EQ(reader.Unseal("correct horse"), PackageError::None);
  ExtractReport report;
  // Empty options mean no overwrite; restored does not exist yet, so the extraction makes it.
  ASSERT_EQ(ExtractPackage(reader, out / "restored", {}, &report), ExtractResult::Done);
  // MakeSampleTree gives four files (May.doc, empty.txt, blob.bin and the non-ASCII name) and
  // three folders (Reports, 2006, Empty).
  EXPECT_EQ(report.files, 4u);
  EXPECT_EQ(report.folders, 3u);
  EXPECT_EQ(test::SnapshotTree(out / "restored"), test::SnapshotTree(source.path()));
}

TEST(PackageReader, WrongPasswordsAreRefused) {
  TempDir dir;
  const auto payload = test::BuildPayload({{false, u"a.txt", "some content here"}});
  test::WriteRawPackage(dir / "p", kFakeStub, payload, "right");
  // The candidates differ from "right" by case, by a dropped or an added character, or are empty;
  // each gets a fresh reader.
  for (const char* password : {"", "Right", "righ", "right ", "wrong"}) {
    PackageReader reader;
    ASSERT_EQ(reader.Open(dir / "p"), PackageError::None);
    EXPECT_EQ(reader.Unseal(password), PackageError::WrongPassword) << password;
  }
}

TEST(PackageReader, DamagedAndForeignFiles) {
  TempDir dir;
  const auto good = [&] {
    test::WriteRawPackage(dir / "good", kFakeStub, test::BuildPayload({{false, u"f", "x"}}), "pw");
    return test::ReadBytes(dir / "good");
  }();
  // Rewrites the eight bytes that end five bytes before the end of the file, low byte first. This
  // is where the test places the trailer's payload length, just before the five signature bytes.
  auto withLength = [&](uint64_t length) {
    auto bytes = good;
    for (int i = 0; i < 8; ++i) bytes[bytes.size() - 13 + size_t(i)] = uint8_t(length >> (8 * i));
    return bytes;
  };
  // Every kind of damage sits in the trailer. Dropping the last byte breaks the signature. The
  // forged lengths are zero, longer than the file, and all ones, and all are Damaged. A length of
  // good.size() - 21 makes the payload begin at the file's first byte, and Open accepts that.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    PackageError open;
  } cases[] = {
      {"empty", {}, PackageError::NotAPackage},
      {"signature only", {'C', 'x', 'S', 'i', 'g'}, PackageError::NotAPackage},
      {"no signature", std::vector<uint8_t>(good.begin(), good.end() - 1), PackageError::NotAPackage},
      {"zero length", withLength(0), PackageError::Damaged},
      {"length past the start", withLength(good.size()), PackageError::Damaged},
      {"huge length", withLength(~0ull), PackageError::Damaged},
      {"whole file is payload", withLength(good.size() - 21), PackageError::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteBytes(dir / "p", c.bytes);
    PackageReader fromFile, fromMemory;
    // Reading from a file and reading from memory must agree on every case.
    EXPECT_EQ(fromFile.Open(dir / "p"), c.open);
    EXPECT_EQ(fromMemory.Load(c.bytes), c.open);
    // A package opened this way still has the stub at the front of its payload, so even the right
    // password must not unseal it.
    if (c.open == PackageError::None) {
      EXPECT_NE(fromFile.Unseal("pw"), PackageError::None);
    }
  }
  PackageReader missing;
  uint32_t error = 0;
  // A missing file is told apart from a foreign one, and the optional out parameter carries the
  // platform error code.
  EXPECT_EQ(missing.Open(dir / "none", &error), PackageError::CannotRead);
  EXPECT_EQ(error, platform::ERROR_FILE_NOT_FOUND);
}

// Only the end of the file counts: the signature, in exactly that case, must close the file,
// whatever comes before it. A missing path or a folder is never a package.
TEST(PackageReader, SignatureCheckOfTheDecryptCommand) {
  TempDir dir;
  const std::pair<std::string, bool> cases[] = {
      {"", false}, {"Sig", false}, {"CxSig", true}, {"MZ....CxSig", true}, {"CxSig ", false},
      {"cxsig", false}};
  for (const auto& [content, expected] : cases) {
    WriteFileText(dir / "f.exe", content);
    EXPECT_EQ(HasPackageSignature(dir / "f.exe"), expected) << content;
  }
  EXPECT_FALSE(HasPackageSignature(dir / "missing.exe"));
  EXPECT_FALSE(HasPackageSignature(dir.path()));
}

// Each case must both fail and fill in the problem text. Read with the layout BuildPayload writes:
// "size past end" claims 5 content bytes where 2 remain, "size eats end mark" lets its one content
// byte swallow the final byte, and the last case sets the top bit of the eight-byte size.
TEST(PackagePayload, MalformedPayloadsAreRefused) {
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"empty", {}},
      {"no end mark", {2, 'a', 0, 0, 0}},
      {"end mark early", {1, 1}},
      {"unknown tag", {4, 1}},
      {"empty name", {2, 0, 0, 1}},
      {"unterminated name", {2, 'a', 0, 'b'}},
      {"size past end", {3, 'a', 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 'x', 1}},
      {"size eats end mark", {3, 'a', 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"size over 2^63", {3, 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 1}},
  };
  for (const auto& [name, bytes] : cases) {
    std::vector<PackageEntry> entries;
    std::string problem;
    EXPECT_FALSE(ParsePayload(bytes, &entries, &problem)) << name;
    EXPECT_FALSE(problem.empty()) << name;
  }
}

// Backslash and slash both split a path, and a part with dots inside it is kept. A path is refused
// when any part is empty, "." or "..", which also covers leading, doubled and trailing separators.
// Kept parts come back as UTF-8.
TEST(EntryNames, OnlyPathsThatStayInsideAreTaken) {
  using Parts = std::vector<std::string>;
  const std::pair<std::u16string, std::optional<Parts>> cases[] = {
      {u"a.txt", Parts{"a.txt"}},
      {u"Reports\\2006\\May.doc", Parts{"Reports", "2006", "May.doc"}},
      {u"mixed/slash\\x", Parts{"mixed", "slash", "x"}},
      {u"..x\\x..", Parts{"..x", "x.."}},
      {u"\u00dcber", Parts{"\xC3\x9C" "ber"}},
      {u"..", std::nullopt},
      {u".", std::nullopt},
      {u"..\\evil", std::nullopt},
      {u"a\\..\\..\\evil", std::nullopt},
      {u"\\abs", std::nullopt},
      {u"/abs", std::nullopt},
      {u"a\\\\b", std::nullopt},
      {u"a\\", std::nullopt},
      {u"a\\.\\b", std::nullopt},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(ConfinedEntryPath(path), expected) << DisplayEntryPath(path);
  }
}

class ExtractTest : public ::testing::Test {
 protected:
  // Writes a raw package of the given entries under the password "pw" and leaves reader_ opened
  // and unsealed, ready for ExtractPackage.
  void Unseal(const std::vector<RawEntry>& entries) {
    test::WriteRawPackage(dir_ / "p", kFakeStub, test::BuildPayload(entries), "pw");
    ASSERT_EQ(reader_.Open(dir_ / "p"), PackageError::None);
    ASSERT_EQ(reader_.Unseal("pw"), PackageError::None);
  }

  TempDir dir_;
  PackageReader reader_;
  ExtractReport report_;
};

// Entries that fail ConfinedEntryPath are listed in payload order, shown with slashes, while the
// rest are still written. The outcome is therefore SomeRefused rather than a failure; a folder
// named ".." is refused the same way.
TEST_F(ExtractTest, HostileNamesAreRefusedAndNothingLandsOutside) {
  Unseal({{false, u"..\\evil.txt", "x"},
          {false, u"\\tmp\\abs.txt", "x"},
          {true, u"ok", ""},
          {false, u"ok\\..\\..\\evil2.txt", "x"},
          {false, u"ok\\fine.txt", "fine"},
          {true, u"..", ""},
          {false, u"good.txt", "good"}});
  // Only out exists. The extraction makes dest below it, so the snapshot of out also proves that
  // nothing was written beside dest.
  fs::create_directory(dir_ / "out");
  EXPECT_EQ(ExtractPackage(reader_, dir_ / "out/dest", {}, &report_), ExtractResult::SomeRefused);
  EXPECT_EQ(report_.refused, (std::vector<std::string>{"../evil.txt", "/tmp/abs.txt",
                                                        "ok/../../evil2.txt", ".."}));
  EXPECT_EQ(test::SnapshotTree(dir_ / "out"),
            (std::vector<std::pair<std::string, std::string>>{
                {"dest/", ""}, {"dest/good.txt", "good"}, {"dest/ok/", ""}, {"dest/ok/fine.txt", "fine"}}));
  EXPECT_FALSE(fs::exists(dir_ / "evil.txt"));
  EXPECT_FALSE(fs::exists("/tmp/abs.txt"));
}

// A link already in the destination cannot carry an entry elsewhere.
TEST_F(ExtractTest, LinksInTheDestinationAreNotFollowed) {
  Unseal({{true, u"sub", ""}, {false, u"sub\\x.txt", "x"}, {false, u"file-link", "y"}});
  fs::create_directories(dir_ / "dest");
  fs::create_directories(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "dest/sub");
  fs::create_symlink(dir_ / "elsewhere/target", dir_ / "dest/file-link");
  // Even with overwrite on, all three entries fail: the folder entry and the file below it meet
  // the folder link, and the third meets the file link.
  EXPECT_EQ(ExtractPackage(reader_, dir_ / "dest", {.overwrite = true}, &report_),
            ExtractResult::Failed);
  EXPECT_EQ(report_.failed.size(), 3u);
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
}

// The destination is made afresh or must be a real folder of the running user: a link planted in
// its place, a file, or another user's folder is refused before anything is written anywhere.
TEST_F(ExtractTest, DestinationMustBeTheUsersOwnFolder) {
  Unseal({{true, u"d", ""}, {false, u"d\\a.txt", "a"}, {false, u"b.txt", "b"}});
  const std::string victim = dir_ / "victim";
  // prepare builds the bad state in place of the destination; refusal is what the report must name
  // for it.
  const struct {
    const char* name;
    std::function<bool(const std::string& dest)> prepare;  // false: cannot be set up here
    platform::FolderRefusal refusal;
  } cases[] = {
      {"link to a folder", [&](const std::string& dest) {
         fs::create_directory_symlink(victim, dest);
         return true;
       }, platform::FolderRefusal::SymbolicLink},
      {"dangling link", [&](const std::string& dest) {
         fs::create_symlink(victim + "/new", dest);
         return true;
       }, platform::FolderRefusal::SymbolicLink},
      {"file", [&](const std::string& dest) {
         WriteFileText(dest, "a file");
         return true;
       }, platform::FolderRefusal::NotAFolder},
      {"another user's folder", [&](const std::string& dest) {
         fs::create_directory(dest);
         return test::GiveToAnotherUser(dest);
       }, platform::FolderRefusal::OtherOwner},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_ / "dest");
    fs::remove_all(victim);
    fs::create_directory(victim);
    // Giving a folder to another owner needs root, so that case is skipped rather than failed when
    // the test is not root.
    if (!c.prepare(dir_ / "dest")) {
      std::cerr << "skipped \"" << c.name << "\": only root can give a folder away\n";
      continue;
    }
    EXPECT_EQ(ExtractPackage(reader_, dir_ / "dest", {}, &report_), ExtractResult::DestinationRefused) << c.name;
    EXPECT_EQ(report_.destination, c.refusal) << c.name;
    EXPECT_EQ(report_.files + report_.folders, 0u) << c.name;
    // victim is where both links point. If it stays empty and /new never appears, nothing went
    // through a link, the dangling one included.
    EXPECT_TRUE(fs::is_empty(victim)) << c.name;
    EXPECT_FALSE(fs::exists(victim + "/new")) << c.name;
    if (fs::is_directory(dir_ / "dest")) {
      EXPECT_TRUE(fs::is_empty(dir_ / "dest")) << c.name;
    }
  }
  // The refusal text opens with the path that was refused.
  const std::string text = DestinationRefusalText(platform::FolderRefusal::SymbolicLink, "/x/out");
  EXPECT_EQ(text.rfind("/x/out is a symbolic link", 0), 0u) << text;

  // The user's own folder, existing or made with the folders above it, is taken.
  fs::remove_all(dir_ / "dest");
  fs::create_directory(dir_ / "dest");
  // A trailing slash on the user's own existing folder is accepted.
  EXPECT_EQ(ExtractPackage(reader_, dir_ / "dest/", {}, &report_), ExtractResult::Done);
  EXPECT_EQ(test::ReadFileText(dir_ / "dest/d/a.txt"), "a");
  // Missing parent folders are made along with the destination.
  EXPECT_EQ(ExtractPackage(reader_, dir_ / "new/deeper/dest", {}, &report_), ExtractResult::Done);
  EXPECT_EQ(test::ReadFileText(dir_ / "new/deeper/dest/b.txt"), "b");
}

// The check for existing files covers every entry before anything is written. b.txt would be new,
// yet it is not written while d/a.txt exists, and the report lists the clash with a forward slash.
TEST_F(ExtractTest, ExistingFilesStopTheExtractionUnlessOverwriting) {
  Unseal({{true, u"d", ""}, {false, u"d\\a.txt", "new a"}, {false, u"b.txt", "new b"}});
  fs::create_directories(dir_ / "dest/d");
  WriteFileText(dir_ / "dest/d/a.txt", "old a");
  EXPECT_EQ(ExtractPackage(reader_, dir_ / "dest", {}, &report_), ExtractResult::FilesExist);
  EXPECT_EQ(report_.existing, std::vector<std::string>{"d/a.txt"});
  EXPECT_FALSE(fs::exists(dir_ / "dest/b.txt"));
  EXPECT_EQ(test::ReadFileText(dir_ / "dest/d/a.txt"), "old a");

  EXPECT_EQ(ExtractPackage(reader_, dir_ / "dest", {.overwrite = true}, &report_), ExtractResult::Done);
  EXPECT_EQ(test::ReadFileText(dir_ / "dest/d/a.txt"), "new a");
  EXPECT_EQ(test::ReadFileText(dir_ / "dest/b.txt"), "new b");
}

}  // namespace
}  // namespace quillet
