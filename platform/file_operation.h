// The shell's file operations (copy, move, rename, delete, new folder) as the browser runs them:
// whole folder trees, progress and cancel, questions to the user through the caller, and results
// as a Win32 code with the path it concerns.
//
// Copy and move take sources and a destination folder; each source lands in it under its own
// name. Move is a rename within one file system; across file systems each source is copied whole,
// its files and folders synced, and only then removed. Files are written under a temporary name in
// their destination folder and renamed into place when complete, so a cancelled or failed copy
// never leaves a half-written file under the final name. Symbolic links are copied as links and
// never followed; permission bits and modification times are kept (and the owner, where the
// caller may set it).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quillet::platform {

// The flags of the shell file operation that the browser passes.
inline constexpr uint32_t FOF_RENAMEONCOLLISION = 0x0008;  // a taken name becomes "name (2).ext"
inline constexpr uint32_t FOF_NOCONFIRMATION = 0x0010;     // every question answered yes
inline constexpr uint32_t FOF_ALLOWUNDO = 0x0040;          // delete moves to the trash
inline constexpr uint32_t FOF_NOCONFIRMMKDIR = 0x0200;     // missing destination folders are made

struct FileOperationResult {
  uint32_t error = 0;  // Win32 code; ERROR_CANCELLED when the user cancelled
  std::string path;    // the path the error concerns
  bool anyAborted = false;  // something was skipped or cancelled at the user's word
  bool ok() const { return error == 0; }
};

struct FileOperationProgress {
  uint64_t bytesDone = 0;
  uint64_t bytesTotal = 0;
  uint32_t filesDone = 0;
  uint32_t filesTotal = 0;  // files, links and folders
  std::string current;      // the source being worked on
};

// The questions an operation may ask; the windows answer with dialogs, tests with scripts.
class FileOperationQuestions {
 public:
  enum class Question {
    Overwrite,      // `path` exists at the destination; `other` is the source
    Delete,         // delete `count` items, the first being `path` (to the trash when `toTrash`)
    DeleteForGood,  // `path` cannot go to the trash (`error` says why): delete it for good?
    MakeFolder,     // the destination folder `path` does not exist: make it?
  };
  enum class Answer { Yes, YesToAll, No, Cancel };
  struct Asked {
    Question question = Question::Overwrite;
    std::string path{};
    std::string other{};
    size_t count = 1;
    bool toTrash = false;
    uint32_t error = 0;
  };
  virtual ~FileOperationQuestions() = default;
  virtual Answer Ask(const Asked& asked) = 0;
};

class FileOperation {
 public:
  // Without a question handler every question is answered yes, except Overwrite, answered no (the
  // existing item is kept and the source skipped).
  explicit FileOperation(uint32_t flags = 0, FileOperationQuestions* questions = nullptr);

  void SetProgress(std::function<void(const FileOperationProgress&)> progress) {
    progress_ = std::move(progress);
  }
  // Checked between blocks of every file and between items.
  void SetCancelFlag(const std::atomic<bool>* cancel) { cancel_ = cancel; }

  FileOperationResult Copy(const std::vector<std::string>& sources, const std::string& destinationFolder);
  FileOperationResult Move(const std::vector<std::string>& sources, const std::string& destinationFolder);
  // A new name in the same folder: `to` is the full new path. A name that is taken is refused
  // with ERROR_ALREADY_EXISTS, or numbered with FOF_RENAMEONCOLLISION.
  FileOperationResult Rename(const std::string& from, const std::string& to,
                             std::string* renamedTo = nullptr);
  // To the trash with FOF_ALLOWUNDO (for good where the trash cannot take an item), else for good.
  FileOperationResult Delete(const std::vector<std::string>& paths);
  // A folder `name` in `parent`, numbered when the name is taken.
  FileOperationResult NewFolder(const std::string& parent, const std::string& name,
                                std::string* created = nullptr);

 private:
  class Run;
  uint32_t flags_;
  FileOperationQuestions* questions_;
  std::function<void(const FileOperationProgress&)> progress_;
  const std::atomic<bool>* cancel_ = nullptr;
};

// The name given to an item when `name` is taken: "name (2).ext" for number 2. Files keep their
// last extension at the end; folders, dotfiles (".profile") and names without a dot are numbered
// at the end ("photos.2020 (2)", ".profile (2)", "README (2)").
std::string NumberedName(const std::string& name, bool isFolder, unsigned number);

}  // namespace quillet::platform
