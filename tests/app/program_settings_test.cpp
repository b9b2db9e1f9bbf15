/*
 * Tests ProgramSettings, the machine-wide key and value file stored as UTF-16LE: parsing, creating
 * the file or copying it from the install folder on first use, refusing keys and values the format
 * cannot hold, and the shared named lock. Each test runs inside a MachineRootScope, so the
 * settings file, the registry and the lock folder all live under a temporary tree.
 */
#include "desktop/app/program_settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/error.h"
#include "platform/registry.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

// UTF-16LE bytes of ASCII text, as the settings file holds it.
std::string Utf16(const std::string& ascii) {
  // Appends a zero byte after each character, so "a 1" becomes 6 bytes; this gives correct
  // UTF-16LE only for ASCII input.
  std::string bytes;
  for (const char c : ascii) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

// FilePath is where ProgramSettings is expected to keep its file under the scoped root;
// WriteSettings creates the folders first, because in a fresh root they do not exist yet.
class ProgramSettingsFile : public ::testing::Test {
 protected:
  std::string FilePath() const {
    return root_.root() + "/machine/programdata/SOFTWARE/Tervane/Quillet/settings.blf";
  }
  void WriteSettings(const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(FilePath()).parent_path());
    test::WriteFileText(FilePath(), bytes);
  }

  test::MachineRootScope root_;
};

// CountLoginShown raises the counter from 7 to 8 in memory, while the file on disk still holds 7
// afterwards.
TEST_F(ProgramSettingsFile, LoginCounterSevenBecomesEightInMemoryOnly) {
  WriteSettings(Utf16("numLoginShown 7"));
  ProgramSettings settings;
  EXPECT_EQ(settings.FilePath(), FilePath());
  EXPECT_FALSE(settings.HasError());
  EXPECT_EQ(CountLoginShown(settings), 8u);
  EXPECT_EQ(settings.Get("numLoginShown"), "8");
  EXPECT_EQ(test::ReadFileText(FilePath()), Utf16("numLoginShown 7"));
}

TEST_F(ProgramSettingsFile, ParsesLinesAndRefusesTheWholeFileForOneBadLine) {
  // Lines end only at CR LF and split at the first space, giving the key before it and the value
  // after it, which may be empty or contain spaces. A line with no space, or with an empty key,
  // makes the whole file an error.
  const struct {
    std::string text;
    bool error;
    std::map<std::string, std::string> entries;
  } cases[] = {
      {"a 1\r\nb two words\r\na 3\r\n", false, {{"a", "3"}, {"b", "two words"}}},
      {"key \r\nnumLoginShown 12", false, {{"key", ""}, {"numLoginShown", "12"}}},
      {"a 1\r\nnospace\r\nb 2", true, {}},
      {"a 1\r\n b", true, {}},       // empty key
      {"a 1\r\n\r\nb 2", true, {}},  // an empty line has no space either
      {"a 1\nb 2", false, {{"a", "1\nb 2"}}},  // only CR LF ends a line
  };
  for (const auto& c : cases) {
    WriteSettings(Utf16(c.text));
    ProgramSettings settings;
    EXPECT_EQ(settings.HasError(), c.error) << c.text;
    for (const auto& [key, value] : c.entries) EXPECT_EQ(settings.Get(key), value) << c.text;
    if (c.error) {
      // After an error, even keys from the good lines read as empty.
      EXPECT_EQ(settings.Get("a"), "") << c.text;
    }
  }
  // An odd byte count cannot be UTF-16 and is an error, but an empty file is not.
  WriteSettings(Utf16("a 1") + "x");  // half a character
  EXPECT_TRUE(ProgramSettings().HasError());
  WriteSettings("");
  EXPECT_FALSE(ProgramSettings().HasError());
}

// With no file anywhere, an empty one is created. After that file is removed, the installPath
// registry value points to a folder whose settings file is copied unchanged.
TEST_F(ProgramSettingsFile, FirstUseCopiesTheInstallersFileOrStartsEmpty) {
  {
    ProgramSettings settings;  // no file anywhere: an empty one is made
    EXPECT_FALSE(settings.HasError());
    EXPECT_TRUE(std::filesystem::exists(FilePath()));
    EXPECT_EQ(std::filesystem::file_size(FilePath()), 0u);
  }
  std::filesystem::remove(FilePath());
  const std::string install = root_.root() + "/install/";
  std::filesystem::create_directories(install);
  test::WriteFileText(install + "settings.blf", Utf16("numLoginShown 41"));
  const platform::RegistryKey key(platform::Hive::LocalMachine, ProgramSettings::kRegistryKey);
  ASSERT_EQ(key.Create(), platform::ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("installPath", install), platform::ERROR_SUCCESS);

  ProgramSettings settings;
  EXPECT_EQ(settings.InstallPath(), install);
  EXPECT_EQ(settings.Get("numLoginShown"), "41");
  EXPECT_EQ(test::ReadFileText(FilePath()), Utf16("numLoginShown 41"));
}

TEST_F(ProgramSettingsFile, SetRefusesKeysAndValuesTheFileCouldNotHold) {
  ProgramSettings settings;
  EXPECT_TRUE(settings.Set("numLoginShown", "3"));
  EXPECT_TRUE(settings.Set("numLoginShown", "value with spaces"));
  EXPECT_EQ(settings.Get("numLoginShown"), "value with spaces");
  // Keys may not be empty or contain a space or line breaks, and values may contain spaces but not
  // CR.
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"", "x"}, {"a b", "x"}, {"a\r\nb", "x"}, {"a\n", "x"}, {"k", "x\r\ny"}, {"k", "x\ry"}}) {
    EXPECT_FALSE(settings.Set(key, value)) << key << "=" << value;
  }
  // A refused Set leaves no entry behind.
  EXPECT_EQ(settings.Get("k"), "");
}

TEST_F(ProgramSettingsFile, TheLockIsOneFileEveryProcessShares) {
  ProgramSettings first;
  platform::NamedLock other(ProgramSettings::kLockName);
  ASSERT_TRUE(other.valid());
  // The lock is a file named kLockName in the run/locks folder under the machine root.
  EXPECT_EQ(other.path(), root_.root() + "/machine/run/locks/" + ProgramSettings::kLockName);
  // Held by this process, the lock keeps another process waiting until it is released.
  std::lock_guard guard(other);
  std::string output;
  // flock -n exits with 1 when another holder has the lock, so the output "1" shows a separate
  // process sees it taken.
  EXPECT_EQ(test::RunCommand("flock -n '" + other.path() + "' true; echo $?", &output), 0);
  EXPECT_EQ(output, "1\n");
}

}  // namespace
}  // namespace quillet
