// Helpers for the file operation and trash tests: a second file system beside the machine's disk,
// scripted answers to the operations' questions, and file contents that show a misplaced block.
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_operation.h"
#include "tests/support/temp_dir.h"

namespace quillet::test {

struct Folder {
  std::string path;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// `disk()`: a folder on the machine's disk, the file system of $XDG_DATA_HOME (the home trash).
// `other()`: the mount point of a tmpfs of its own. Skips where tmpfs cannot be mounted.
class SecondFileSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "disk");
    std::filesystem::create_directories(dir_ / "other");
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a second file system (tmpfs) needs root";
    if (::mount("quillet-test", (dir_ / "other").c_str(), "tmpfs", 0, "size=128m,mode=0755") != 0)
      GTEST_SKIP() << "this machine does not let the test mount tmpfs";
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2((dir_ / "other").c_str(), MNT_DETACH);
  }
  Folder disk() const { return {dir_ / "disk"}; }
  Folder other() const { return {dir_ / "other"}; }
  const MachineRootScope& root() const { return root_; }

 private:
  MachineRootScope root_;
  TempDir dir_;
  bool mounted_ = false;
};

class ScriptedFileQuestions : public platform::FileOperationQuestions {
 public:
  Answer Ask(const Asked& question) override {
    asked.push_back(question);
    if (answers.empty()) return Answer::Cancel;
    const Answer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::deque<Answer> answers;
  std::vector<Asked> asked;
};

// Bytes that differ from block to block, so a block written at the wrong offset shows.
inline std::string PatternBytes(size_t size) {
  std::string bytes(size, '\0');
  uint32_t x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = char(x);
  }
  return bytes;
}

// Temporary files of unfinished copies below `folder`.
inline int TemporaryLeftovers(const std::string& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(".quillet-part-")) ++count;
  }
  return count;
}

}  // namespace quillet::test
