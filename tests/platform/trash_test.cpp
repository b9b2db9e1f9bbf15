/*
 * Moves files to the trash through FileOperation and MoveToTrash, then checks the result as a
 * desktop would. Decode undoes the percent-escaping of an info file's Path line. Restore parses
 * that info file, moves the item back and removes the info file. The home-trash test keeps its
 * trash under a MachineRootScope. The other-volume tests check which trash folder on a second file
 * system is chosen, and that a linked one is refused.
 */
#include "platform/trash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "platform/error.h"
#include "platform/file_operation.h"
#include "tests/platform/file_operation_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quillet::platform {
namespace {

namespace fs = std::filesystem;
using test::ReadFileText;
using test::WriteFileText;

// Allowing undo sends deletions to the trash; tests that want to see the questions use
// FOF_ALLOWUNDO alone with ScriptedFileQuestions.
constexpr uint32_t kToTrash = FOF_ALLOWUNDO | FOF_NOCONFIRMATION;

// Turns each %XX into the byte with that hex value, e.g. "100%25" becomes "100%"; a '%' without
// two characters after it is copied as is.
std::string Decode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Puts an item back as a desktop's trash would: from its info file alone. Returns where it went.
std::string Restore(const std::string& trash, const std::string& name, const std::string& topdir) {
  const std::string info = trash + "/info/" + name + ".trashinfo";
  const std::string text = ReadFileText(info);
  std::smatch match;
  // The info file must hold exactly a header, a Path line and a DeletionDate to the second, with
  // nothing more.
  static const std::regex layout(
      "\\[Trash Info\\]\nPath=([^\n]+)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
  EXPECT_TRUE(std::regex_match(text, match, layout)) << text;
  // On a mismatch nothing is restored, and the empty result makes the caller's comparison fail.
  if (match.empty()) return {};
  const std::string path = Decode(match[1].str());
  // Absolute in the home trash; relative to the volume's top folder elsewhere.
  EXPECT_EQ(path[0] == '/', topdir.empty()) << path;
  const std::string original = topdir.empty() ? path : topdir + "/" + path;
  // Nothing, not even a dangling link, may already stand where the item goes back.
  EXPECT_FALSE(fs::exists(fs::symlink_status(original))) << original;
  fs::rename(trash + "/files/" + name, original);
  fs::remove(info);
  return original;
}

TEST(Trash, HomeTrashTakesTheDisksFilesUnderUniqueNames) {
  test::MachineRootScope root;  // $XDG_DATA_HOME on the same disk as the temporary folders
  test::TempDir dir;
  // The space and the percent sign both need escaping in the info file's Path.
  const std::string name = "my file 100%.txt";
  fs::create_directories(dir / "one");
  fs::create_directories(dir / "two/docs");
  WriteFileText(dir / ("one/" + name), "first");
  WriteFileText(dir / ("two/" + name), "second");
  WriteFileText(dir / "two/docs/inner", "inner");

  ASSERT_TRUE(FileOperation(kToTrash).Delete({dir / ("one/" + name)}).ok());
  // This file has the same name as the one already trashed, so it is stored as "my file 100%
  // (2).txt"; the folder goes with its contents.
  ASSERT_TRUE(FileOperation(kToTrash).Delete({dir / ("two/" + name), dir / "two/docs"}).ok());
  EXPECT_FALSE(fs::exists(dir / ("one/" + name)));
  EXPECT_FALSE(fs::exists(dir / "two/docs"));

  const std::string trash = root.root() + "/data/Trash";
  EXPECT_NE(ReadFileText(trash + "/info/" + name + ".trashinfo").find("my%20file%20100%25.txt"),
            std::string::npos);
  EXPECT_EQ(Restore(trash, name, ""), dir / ("one/" + name));
  EXPECT_EQ(Restore(trash, "my file 100% (2).txt", ""), dir / ("two/" + name));
  EXPECT_EQ(Restore(trash, "docs", ""), dir / "two/docs");
  EXPECT_EQ(ReadFileText(dir / ("one/" + name)), "first");
  EXPECT_EQ(ReadFileText(dir / ("two/" + name)), "second");
  EXPECT_EQ(ReadFileText(dir / "two/docs/inner"), "inner");
  // After all three items are restored, both trash folders are empty.
  EXPECT_TRUE(fs::is_empty(trash + "/files"));
  EXPECT_TRUE(fs::is_empty(trash + "/info"));
}

class TrashOnOtherVolume : public test::SecondFileSystem {};

TEST_F(TrashOnOtherVolume, UsesTheVolumesOwnTrashFolder) {
  const std::string top = other().path;
  const std::string uid = std::to_string(::geteuid());
  // For each setup of the volume's .Trash, the folder the file should reach. A sticky .Trash gets
  // a per-user subfolder. No .Trash, a non-sticky one, or a link to a sticky folder all lead to
  // .Trash-uid instead.
  const struct {
    const char* setup;
    std::string trash;
  } cases[] = {
      {"none", top + "/.Trash-" + uid},
      {"sticky", top + "/.Trash/" + uid},
      {"not sticky", top + "/.Trash-" + uid},
      {"link to sticky", top + "/.Trash-" + uid},
  };
  const std::string content = test::PatternBytes(300000);
  for (const auto& c : cases) {
    const std::string setup = c.setup;
    // 01777 is world-writable with the sticky bit, and 0777 is the same without it.
    if (setup == "sticky" || setup == "not sticky") {
      fs::create_directories(top + "/.Trash");
      ::chmod((top + "/.Trash").c_str(), setup == "sticky" ? 01777 : 0777);
    } else if (setup == "link to sticky") {
      fs::create_directories(top + "/shared");
      ::chmod((top + "/shared").c_str(), 01777);
      fs::create_symlink("shared", top + "/.Trash");
    }
    fs::create_directories(top + "/sub dir");
    WriteFileText(top + "/sub dir/f.bin", content);

    ASSERT_TRUE(FileOperation(kToTrash).Delete({top + "/sub dir/f.bin"}).ok()) << setup;
    EXPECT_TRUE(fs::exists(c.trash + "/files/f.bin")) << setup;
    struct stat st {};
    ASSERT_EQ(::lstat(c.trash.c_str(), &st), 0) << setup;
    // Whichever folder is chosen, lstat shows a real folder with mode 0700, not a link.
    EXPECT_EQ(st.st_mode & 07777, 0700u) << setup;
    // On another volume the Path is relative to the volume's top and still escaped.
    EXPECT_NE(ReadFileText(c.trash + "/info/f.bin.trashinfo").find("Path=sub%20dir/f.bin\n"),
              std::string::npos) << setup;
    EXPECT_EQ(Restore(c.trash, "f.bin", top), top + "/sub dir/f.bin") << setup;
    EXPECT_TRUE(ReadFileText(top + "/sub dir/f.bin") == content) << setup;

    // Removes every folder a case can make so the next setup starts from a bare volume; ".Trash-"
    // gets the uid appended.
    for (const char* leftover : {".Trash", ".Trash-", "shared", "sub dir"}) {
      fs::remove_all(top + "/" + leftover + (std::string(leftover) == ".Trash-" ? uid : ""));
    }
  }
  // Across all four cases the home trash was never created.
  EXPECT_FALSE(fs::exists(root().root() + "/data/Trash")) << "nothing reached the home trash";
}

// A trash folder that is a link could send the file anywhere: it is refused, and the user is
// asked whether to delete for good instead.
TEST_F(TrashOnOtherVolume, RefusesALinkedTrashFolderAndAsksToDeleteForGood) {
  const std::string top = other().path;
  fs::create_directories(top + "/elsewhere");
  // The per-user trash folder is a link to a real folder, which MoveToTrash refuses.
  fs::create_symlink("elsewhere", top + "/.Trash-" + std::to_string(::geteuid()));
  WriteFileText(top + "/f.txt", "keep");

  std::string trashed;
  EXPECT_EQ(MoveToTrash(top + "/f.txt", &trashed), ERROR_ACCESS_DENIED);

  test::ScriptedFileQuestions questions;
  // The first answer agrees to trash. The second declines deleting for good, so the operation
  // counts as ok but aborted, and the file keeps its text.
  questions.answers = {FileOperationQuestions::Answer::Yes, FileOperationQuestions::Answer::No};
  FileOperationResult result = FileOperation(FOF_ALLOWUNDO, &questions).Delete({top + "/f.txt"});
  EXPECT_TRUE(result.ok());
  EXPECT_TRUE(result.anyAborted);
  EXPECT_EQ(ReadFileText(top + "/f.txt"), "keep");
  ASSERT_EQ(questions.asked.size(), 2u);
  EXPECT_TRUE(questions.asked[0].toTrash);
  EXPECT_EQ(questions.asked[1].question, FileOperationQuestions::Question::DeleteForGood);
  EXPECT_EQ(questions.asked[1].error, ERROR_ACCESS_DENIED);

  // Agreeing both times deletes the file for good, and nothing passes through the link into
  // elsewhere.
  questions.answers = {FileOperationQuestions::Answer::Yes, FileOperationQuestions::Answer::Yes};
  ASSERT_TRUE(FileOperation(FOF_ALLOWUNDO, &questions).Delete({top + "/f.txt"}).ok());
  EXPECT_FALSE(fs::exists(top + "/f.txt"));
  EXPECT_TRUE(fs::is_empty(top + "/elsewhere"));
}

}  // namespace
}  // namespace quillet::platform
