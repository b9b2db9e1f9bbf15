// The registry as several processes and users meet it, driven through registry_tool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/error.h"
#include "platform/registry.h"
#include "tests/support/temp_dir.h"

namespace quillet::platform {
namespace {

namespace fs = std::filesystem;

// Runs registry_tool with args, optionally behind a prefix such as a user-changing command. It
// expects exit status 0 and returns the output without its final newline.
std::string Tool(const std::string& args, const std::string& prefix = "") {
  std::string output;
  EXPECT_EQ(test::RunCommand(prefix + REGISTRY_TOOL + " " + args, &output), 0) << args;
  if (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

TEST(RegistryProcesses, ConcurrentWritersKeepEachOthersValues) {
  test::MachineRootScope root;
  const RegistryKey key(Hive::LocalMachine, "SYSTEM\\Shared");
  ASSERT_EQ(key.Create(), ERROR_SUCCESS);
  const std::string tool = REGISTRY_TOOL;
  std::string output;
  // Two tool processes each fill the same key with 150 values at once and print their status. Each
  // fill writes names made from its prefix and an index, holding that index, e.g. a149 = 149.
  ASSERT_EQ(test::RunCommand("(" + tool + " machine fill SYSTEM\\\\Shared a 150 & " + tool +
                                 " machine fill SYSTEM\\\\Shared b 150 & wait) 2>&1",
                             &output),
            0);
  EXPECT_EQ(output, "0\n0\n");
  std::vector<std::pair<std::string, RegistryValue>> values;
  ASSERT_EQ(key.EnumValues(&values), ERROR_SUCCESS);
  // All 300 values being present shows neither process's save dropped the other's.
  EXPECT_EQ(values.size(), 300u);
  uint32_t n = 0;
  EXPECT_EQ(key.GetDword("a149", &n), ERROR_SUCCESS);
  EXPECT_EQ(n, 149u);
  EXPECT_EQ(key.GetDword("b0", &n), ERROR_SUCCESS);
}

// A user who may not write the machine hive: as root, the tool runs as "nobody" (root's
// permission checks would pass anything); as anyone else, the registry folder is made read-only.
class UnprivilegedUser : public ::testing::Test {
 protected:
  // As root, the tool runs as uid 65534. The root folder is opened to 0755 and the config folder
  // to 0777 so that user can reach them and write there.
  void SetUp() override {
    fs::create_directories(fs::path(root_.root()) / "machine" / "registry");
    if (::geteuid() == 0) {
      if (!test::HaveCommand("setpriv")) GTEST_SKIP() << "setpriv is needed to drop root";
      prefix_ = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
      fs::permissions(root_.root(), fs::perms(0755));
      fs::permissions(fs::path(root_.root()) / "config", fs::perms(0777));
    }
  }
  // The test also calls this itself, to make the registry folder writable again before reading the
  // machine hive from this process.
  void TearDown() override {
    fs::permissions(fs::path(root_.root()) / "machine" / "registry", fs::perms(0755));
  }
  void LockMachineHive() {
    if (::geteuid() != 0) {
      fs::permissions(fs::path(root_.root()) / "machine" / "registry", fs::perms(0555));
    }
  }
  // Runs the tool as the unprivileged user; its one line of output.
  std::string Run(const std::string& args) { return Tool(args, prefix_); }

  test::MachineRootScope root_;
  std::string prefix_;
};

TEST_F(UnprivilegedUser, MachineWritesGoToTheVirtualStoreAndAreReadFromThereFirst) {
  const RegistryKey app(Hive::LocalMachine, "SOFTWARE\\Tervane\\Quillet");
  ASSERT_EQ(app.Create(), ERROR_SUCCESS);
  ASSERT_EQ(app.SetString("HotKey", "F1"), ERROR_SUCCESS);
  ASSERT_EQ(app.SetString("Shared", "machine"), ERROR_SUCCESS);
  LockMachineHive();
  const std::string app_path = "'SOFTWARE\\Tervane\\Quillet'";

  // The machine hive is locked, yet the tool reports it as writable and its writes succeed.
  EXPECT_EQ(Run("machine writable"), "0");
  EXPECT_EQ(Run("machine set-sz " + app_path + " HotKey F5"), "0");
  // Reads find the new value first, and the user hive shows where it went: under
  // VirtualStore\MACHINE.
  EXPECT_EQ(Run("machine get " + app_path + " HotKey"), "0 F5");
  EXPECT_EQ(Run("machine get " + app_path + " Shared"), "0 machine");
  EXPECT_EQ(Run("user get 'Software\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\Tervane\\Quillet' HotKey"),
            "0 F5");
  EXPECT_EQ(Run("machine create 'SOFTWARE\\Added'"), "0");
  // Listing merges the virtual store's new key with the machine's own.
  EXPECT_EQ(Run("machine subkeys SOFTWARE"), "0 Added Tervane");
  // The machine's own values and keys outside SOFTWARE stay out of reach.
  EXPECT_EQ(Run("machine delete-value " + app_path + " Shared"), "5");
  EXPECT_EQ(Run("machine delete-value " + app_path + " HotKey"), "5");
  // Deleting HotKey reports 5 like the machine-only value, yet the read now gives the machine's
  // F1, so the stored copy no longer shadows it.
  EXPECT_EQ(Run("machine get " + app_path + " HotKey"), "0 F1");
  EXPECT_EQ(Run("machine create 'SYSTEM\\Services'"), "5");
  EXPECT_EQ(Run("machine delete-tree " + app_path), "5");

  // With access back, this process sees the machine hive kept F1 and never got the added key.
  TearDown();
  std::string text;
  EXPECT_EQ(app.GetString("HotKey", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "F1");
  EXPECT_EQ(RegistryKey(Hive::LocalMachine, "SOFTWARE\\Added").Open(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace quillet::platform
