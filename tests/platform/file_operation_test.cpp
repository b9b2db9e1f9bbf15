/*
 * Runs FileOperation on real files: numbered names on collision, rename and new-folder rules, and
 * copies that keep links, modes and times. It checks progress totals and how the questions handler
 * decides overwrites, missing folders and deletes. It also covers moves onto a separate tmpfs,
 * which must keep every byte, remove the source only after copying, and undo cleanly when
 * cancelled.
 */
#include "platform/file_operation.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>

#include "platform/error.h"
#include "tests/platform/file_operation_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quillet::platform {
namespace {

namespace fs = std::filesystem;
using test::ReadFileText;
using test::WriteFileText;

TEST(NumberedName, KeepsTheExtensionOfFilesOnly) {
  const struct {
    const char* name;
    bool folder;
    const char* second;
    const char* third;
  } cases[] = {
      {"a.txt", false, "a (2).txt", "a (3).txt"},
      {"archive.tar.gz", false, "archive.tar (2).gz", "archive.tar (3).gz"},
      {"README", false, "README (2)", "README (3)"},
      {".profile", false, ".profile (2)", ".profile (3)"},
      {"photos.2020", true, "photos.2020 (2)", "photos.2020 (3)"},
  };
  for (const auto& c : cases) {
    // For a file the number goes before the last extension, so "archive.tar.gz" becomes
    // "archive.tar (2).gz". A leading dot is not an extension, and a folder name is never split.
    EXPECT_EQ(NumberedName(c.name, c.folder, 2), c.second);
    EXPECT_EQ(NumberedName(c.name, c.folder, 3), c.third);
  }
}

// Each kind of name, copied three times into a folder that holds it already, with renaming on
// collision: the numbered copies appear next to it with the source's contents.
TEST(FileOperation, CopyRenamesOnCollision) {
  test::TempDir dir;
  const struct {
    const char* name;
    bool folder;
    const char* second;
    const char* third;
  } cases[] = {
      {"a.txt", false, "a (2).txt", "a (3).txt"},
      {"README", false, "README (2)", "README (3)"},
      {".profile", false, ".profile (2)", ".profile (3)"},
      {"photos.2020", true, "photos.2020 (2)", "photos.2020 (3)"},
  };
  fs::create_directories(dir / "src");
  fs::create_directories(dir / "dst");
  // Each name already exists in dst, so the first copy gets (2) and the second gets (3), because
  // (2) is taken by then.
  for (const auto& c : cases) {
    const std::string source = dir / ("src/" + std::string(c.name));
    const std::string existing = dir / ("dst/" + std::string(c.name));
    if (c.folder) {
      fs::create_directories(source);
      WriteFileText(source + "/inner", "new");
      // The existing folder stays empty, so the "inner" file read below can only come from a
      // numbered copy.
      fs::create_directories(existing);
    } else {
      WriteFileText(source, "new");
      WriteFileText(existing, "old");
    }
    FileOperation op(FOF_RENAMEONCOLLISION);
    ASSERT_TRUE(op.Copy({source}, dir / "dst").ok()) << c.name;
    ASSERT_TRUE(op.Copy({source}, dir / "dst").ok()) << c.name;
    for (const char* numbered : {c.second, c.third}) {
      const std::string path = dir / ("dst/" + std::string(numbered));
      EXPECT_EQ(ReadFileText(c.folder ? path + "/inner" : path), "new") << numbered;
    }
    if (!c.folder) {
      EXPECT_EQ(ReadFileText(existing), "old");
    }
  }

  // A file copied into its own folder gets a new name even without the flag: "replacing" it
  // would destroy it.
  WriteFileText(dir / "dst/self.txt", "self");
  ASSERT_TRUE(FileOperation().Copy({dir / "dst/self.txt"}, dir / "dst").ok());
  EXPECT_EQ(ReadFileText(dir / "dst/self.txt"), "self");
  EXPECT_EQ(ReadFileText(dir / "dst/self (2).txt"), "self");
}

TEST(FileOperation, RenameAndNewFolder) {
  test::TempDir dir;
  WriteFileText(dir / "a.txt", "a");
  WriteFileText(dir / "b.txt", "b");

  // Without the flag, renaming onto a taken name fails with ERROR_ALREADY_EXISTS, reports the
  // clashing target in result.path and leaves both files as they were.
  FileOperationResult result = FileOperation().Rename(dir / "b.txt", dir / "a.txt");
  EXPECT_EQ(result.error, ERROR_ALREADY_EXISTS);
  EXPECT_EQ(result.path, dir / "a.txt");
  EXPECT_EQ(ReadFileText(dir / "a.txt"), "a");

  std::string renamed;
  // With FOF_RENAMEONCOLLISION the rename takes the next free numbered name and returns it through
  // the third argument.
  ASSERT_TRUE(FileOperation(FOF_RENAMEONCOLLISION).Rename(dir / "b.txt", dir / "a.txt", &renamed).ok());
  EXPECT_EQ(renamed, dir / "a (2).txt");
  EXPECT_EQ(ReadFileText(renamed), "b");

  // A new name that would leave the folder, or names no file can have, are refused.
  for (const std::string& bad : {dir / "sub/c.txt", dir / "..", dir.path() + "/"}) {
    // "sub/c.txt" would move the file into another folder, and the trailing slash leaves an empty
    // final name.
    result = FileOperation().Rename(dir / "a.txt", bad);
    EXPECT_EQ(result.error, ERROR_INVALID_NAME) << bad;
  }
  EXPECT_EQ(FileOperation().Rename(dir / "gone", dir / "x").error, ERROR_FILE_NOT_FOUND);

  std::string first, second;
  ASSERT_TRUE(FileOperation().NewFolder(dir.path(), "New folder", &first).ok());
  // The second NewFolder call finds "New folder" taken, creates "New folder (2)" and returns that
  // path.
  ASSERT_TRUE(FileOperation().NewFolder(dir.path(), "New folder", &second).ok());
  EXPECT_EQ(first, dir / "New folder");
  EXPECT_EQ(second, dir / "New folder (2)");
  EXPECT_TRUE(fs::is_directory(second));
}

TEST(FileOperation, CopyKeepsLinksModesAndTimes) {
  test::TempDir dir;
  const std::string tree = dir / "tree";
  fs::create_directories(tree + "/sub/empty");
  WriteFileText(tree + "/sub/data.bin", std::string(3 * 1024 * 1024 + 17, 'x'));
  WriteFileText(dir / "outside.txt", "outside");
  // The link text is copied as it is, not resolved. From copy/tree/sub, "../../outside.txt"
  // therefore points at dir/copy/outside.txt, which does not exist.
  fs::create_symlink("../../outside.txt", tree + "/sub/out-link");
  fs::create_symlink("data.bin", tree + "/sub/in-link");
  ::chmod((tree + "/sub/data.bin").c_str(), 0640);
  ::chmod((tree + "/sub").c_str(), 0750);
  // The old timestamp set on both the file and the folder makes it visible if the copy leaves
  // either one with the current time.
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ::utimensat(AT_FDCWD, (tree + "/sub/data.bin").c_str(), old, 0);
  ::utimensat(AT_FDCWD, (tree + "/sub").c_str(), old, 0);

  std::vector<FileOperationProgress> reports;
  FileOperation op;
  op.SetProgress([&](const FileOperationProgress& p) { reports.push_back(p); });
  ASSERT_TRUE(op.Copy({tree}, dir / "copy").ok()) << "the missing destination is made: no handler says no";
  const std::string copy = dir / "copy/tree";
  EXPECT_EQ(fs::read_symlink(copy + "/sub/out-link"), "../../outside.txt");
  EXPECT_EQ(fs::read_symlink(copy + "/sub/in-link"), "data.bin");
  EXPECT_EQ(ReadFileText(copy + "/sub/data.bin"), ReadFileText(tree + "/sub/data.bin"));
  EXPECT_TRUE(fs::is_directory(copy + "/sub/empty"));
  struct stat st {};
  ASSERT_EQ(::stat((copy + "/sub/data.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  ASSERT_EQ(::stat((copy + "/sub").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000) << "set after its entries were written";

  ASSERT_FALSE(reports.empty());
  // bytesTotal counts only file contents, the 3 MiB + 17 of data.bin; folders and links add no
  // bytes but do count as files.
  EXPECT_EQ(reports.back().bytesDone, reports.back().bytesTotal);
  EXPECT_EQ(reports.back().bytesTotal, 3u * 1024 * 1024 + 17);
  EXPECT_EQ(reports.back().filesDone, reports.back().filesTotal);
  EXPECT_EQ(reports.back().filesTotal, 6u);  // tree, sub, empty, data.bin, two links
  EXPECT_EQ(FileOperation().Copy({tree}, tree + "/sub").error, ERROR_INVALID_PARAMETER)
      << "a folder cannot go into itself";
}

TEST(FileOperation, QuestionsDecideOverwriteDeleteAndNewFolders) {
  test::TempDir dir;
  WriteFileText(dir / "a.txt", "new");
  fs::create_directories(dir / "dst");
  WriteFileText(dir / "dst/a.txt", "old");

  test::ScriptedFileQuestions questions;
  questions.answers = {FileOperationQuestions::Answer::No};
  // Answering No keeps the old file. The operation still reports ok, and anyAborted marks the item
  // it skipped.
  FileOperationResult result = FileOperation(0, &questions).Copy({dir / "a.txt"}, dir / "dst");
  EXPECT_TRUE(result.ok());
  EXPECT_TRUE(result.anyAborted);
  EXPECT_EQ(ReadFileText(dir / "dst/a.txt"), "old");
  ASSERT_EQ(questions.asked.size(), 1u);
  EXPECT_EQ(questions.asked[0].question, FileOperationQuestions::Question::Overwrite);
  EXPECT_EQ(questions.asked[0].path, dir / "dst/a.txt");

  questions.answers = {FileOperationQuestions::Answer::Yes};
  ASSERT_TRUE(FileOperation(0, &questions).Copy({dir / "a.txt"}, dir / "dst").ok());
  EXPECT_EQ(ReadFileText(dir / "dst/a.txt"), "new");
  WriteFileText(dir / "a.txt", "newer");
  // With no handler there is no one to ask, so the existing file is kept and counts as an aborted
  // item, not as an error.
  EXPECT_TRUE(FileOperation().Copy({dir / "a.txt"}, dir / "dst").anyAborted);
  EXPECT_EQ(ReadFileText(dir / "dst/a.txt"), "new") << "without a handler an existing file is kept";

  // A missing destination folder is asked about, unless the flag says to make it.
  questions.asked.clear();
  questions.answers = {FileOperationQuestions::Answer::No};
  // Refusing to create the two-level "made/here" cancels the whole copy, and neither level is left
  // behind.
  result = FileOperation(0, &questions).Copy({dir / "a.txt"}, dir / "made/here");
  EXPECT_EQ(result.error, ERROR_CANCELLED);
  EXPECT_FALSE(fs::exists(dir / "made"));
  ASSERT_TRUE(FileOperation(FOF_NOCONFIRMMKDIR, &questions).Copy({dir / "a.txt"}, dir / "made/here").ok());
  EXPECT_EQ(ReadFileText(dir / "made/here/a.txt"), "newer");
  EXPECT_EQ(questions.asked.size(), 1u) << "no question with FOF_NOCONFIRMMKDIR";

  // Delete asks once for all items; No keeps them all; without undo they go for good.
  questions.asked.clear();
  // ScriptedFileQuestions uses one answer per question: the first Delete gets No and the second
  // gets Yes. Once the queue is empty it answers Cancel.
  questions.answers = {FileOperationQuestions::Answer::No, FileOperationQuestions::Answer::Yes};
  EXPECT_EQ(FileOperation(0, &questions).Delete({dir / "a.txt", dir / "made"}).error, ERROR_CANCELLED);
  EXPECT_TRUE(fs::exists(dir / "a.txt"));
  ASSERT_TRUE(FileOperation(0, &questions).Delete({dir / "a.txt", dir / "made"}).ok());
  EXPECT_FALSE(fs::exists(dir / "a.txt"));
  EXPECT_FALSE(fs::exists(dir / "made"));
  ASSERT_EQ(questions.asked.size(), 2u);
  // One question with count 2 covers both paths, and toTrash is false for this plain Delete.
  EXPECT_EQ(questions.asked[1].count, 2u);
  EXPECT_FALSE(questions.asked[1].toTrash);
  EXPECT_EQ(FileOperation().Delete({dir / "a.txt"}).error, ERROR_FILE_NOT_FOUND);
}

// A large file and a small tree moved between the machine's disk and a tmpfs.
class CrossDeviceMove : public test::SecondFileSystem {};

TEST_F(CrossDeviceMove, KeepsEveryByteAndRemovesTheSourceOnlyAfter) {
  const std::string source = disk() / "big.bin";
  // 24 MiB + 5 ends on a partial block, and the pattern bytes make any block written at the wrong
  // offset fail the comparison.
  const std::string content = test::PatternBytes(24 * 1024 * 1024 + 5);
  WriteFileText(source, content);
  fs::create_directories(disk() / "tree/deep");
  WriteFileText(disk() / "tree/deep/small.txt", "small");
  fs::create_symlink("deep/small.txt", disk() / "tree/link");

  bool sourceGoneEarly = false;
  FileOperation op;
  // This runs during the copy: if the source is gone while it is still the current item, it was
  // removed before its copy finished.
  op.SetProgress([&](const FileOperationProgress& p) {
    if (p.current == source && !fs::exists(source)) sourceGoneEarly = true;
  });
  FileOperationResult result = op.Move({source, disk() / "tree"}, other().path);
  ASSERT_TRUE(result.ok()) << result.error << " " << result.path;
  EXPECT_FALSE(sourceGoneEarly);
  // Comparing inside EXPECT_TRUE keeps a failure from printing both 24 MiB strings.
  EXPECT_TRUE(ReadFileText(other() / "big.bin") == content);
  EXPECT_EQ(ReadFileText(other() / "tree/deep/small.txt"), "small");
  EXPECT_EQ(fs::read_symlink(other() / "tree/link"), "deep/small.txt");
  EXPECT_FALSE(fs::exists(source));
  EXPECT_FALSE(fs::exists(disk() / "tree"));
  EXPECT_EQ(test::TemporaryLeftovers(other().path), 0);
}

TEST_F(CrossDeviceMove, CancelledMidwayLeavesSourceWholeAndNoTarget) {
  const std::string content = test::PatternBytes(16 * 1024 * 1024);
  fs::create_directories(disk() / "tree");
  WriteFileText(disk() / "tree/first.txt", "first");
  WriteFileText(disk() / "tree/zlast.bin", content);

  for (const bool move : {true, false}) {
    std::atomic<bool> cancel{false};
    FileOperation op;
    op.SetCancelFlag(&cancel);
    op.SetProgress([&](const FileOperationProgress& p) {
      // For the move bytesTotal is 16 MiB + 5, so cancelling starts at 8 MiB + 2 bytes done,
      // inside zlast.bin and after first.txt. For the copy it starts at 8 MiB of 16 MiB.
      if (p.bytesDone >= p.bytesTotal / 2) cancel = true;
    });
    const FileOperationResult result = move ? op.Move({disk() / "tree"}, other().path)
                                            : op.Copy({disk() / "tree/zlast.bin"}, other().path);
    // A cancel gives ERROR_CANCELLED, unlike the declined overwrite above, which still returned
    // ok.
    EXPECT_EQ(result.error, ERROR_CANCELLED) << move;
    EXPECT_TRUE(result.anyAborted);
    EXPECT_EQ(ReadFileText(disk() / "tree/first.txt"), "first");
    EXPECT_TRUE(ReadFileText(disk() / "tree/zlast.bin") == content);
    // The move takes back the folder and the file it finished; the copy leaves no part file.
    EXPECT_TRUE(fs::is_empty(other().path)) << (move ? "move" : "copy");
  }
}

TEST_F(CrossDeviceMove, CancelledAfterAnAgreedOverwriteKeepsTheNewCopy) {
  // The old file was replaced with the user's consent; undoing the cancelled move must not take
  // the new, complete copy away too, or neither would be left at the destination.
  const std::string content = test::PatternBytes(16 * 1024 * 1024);
  fs::create_directories(disk() / "tree");
  WriteFileText(disk() / "tree/first.txt", "first");
  WriteFileText(disk() / "tree/zlast.bin", content);
  // The destination already holds tree/first.txt with "old", so the move asks exactly one
  // overwrite question, and the scripted Yes allows it.
  fs::create_directories(other() / "tree");
  WriteFileText(other() / "tree/first.txt", "old");

  test::ScriptedFileQuestions questions;
  questions.answers = {FileOperationQuestions::Answer::Yes};
  std::atomic<bool> cancel{false};
  FileOperation op(0, &questions);
  op.SetCancelFlag(&cancel);
  // 8u << 20 is 8 MiB, the middle of zlast.bin's 16 MiB; first.txt's five bytes have been written
  // by then.
  op.SetProgress([&](const FileOperationProgress& p) {
    if (p.bytesDone >= 8u << 20) cancel = true;  // midway through zlast.bin, after first.txt
  });
  const FileOperationResult result = op.Move({disk() / "tree"}, other().path);
  EXPECT_EQ(result.error, ERROR_CANCELLED) << result.path;
  ASSERT_EQ(questions.asked.size(), 1u);
  EXPECT_EQ(questions.asked[0].question, FileOperationQuestions::Question::Overwrite);
  EXPECT_EQ(ReadFileText(disk() / "tree/first.txt"), "first");
  EXPECT_TRUE(ReadFileText(disk() / "tree/zlast.bin") == content);
  // The agreed replacement stays ("first", not "old"), while the unfinished zlast.bin is removed.
  EXPECT_EQ(ReadFileText(other() / "tree/first.txt"), "first");
  EXPECT_FALSE(fs::exists(other() / "tree/zlast.bin"));
  // Only tree is checked, because the part file of the unfinished zlast.bin would have been there.
  EXPECT_EQ(test::TemporaryLeftovers(other() / "tree"), 0);
}

}  // namespace
}  // namespace quillet::platform
