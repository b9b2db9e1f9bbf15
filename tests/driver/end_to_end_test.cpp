// The real driver stand-in and the real service together, as the desktop program uses them: a
// vault is created, formatted, filled, locked, unlocked and locked again when idle. Needs root,
// /dev/fuse and loop devices; skipped elsewhere, saying why.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "common/driver_protocol.h"
#include "common/text.h"
#include "desktop/driverctl/vault_ctl.h"
#include "driver/system_disks.h"
#include "platform/dos_device.h"
#include "platform/format_volume.h"
#include "platform/mount.h"
#include "platform/process.h"
#include "platform/volume.h"
#include "platform/window_message.h"
#include "tests/support/running_system.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;

const std::u16string kMaster = u"master password";
const std::u16string kVaultPassword = u"vault password";

template <class F>
bool Eventually(F condition, int timeoutMs = 15000) {
  for (int waited = 0; waited < timeoutMs; waited += 50) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

using EndToEnd = test::RunningSystemTest;

TEST_F(EndToEnd, VaultLifecycleThroughDriverAndService) {
  ASSERT_EQ(VaultCtlCreatePasswordDb(kMaster), 0u);
  std::vector<MethodInfo> methods;
  ASSERT_EQ(VaultCtlGetMethods(&methods), 0u);
  ASSERT_FALSE(methods.empty());
  uint32_t method = 0;
  for (uint32_t i = 0; i < methods.size(); ++i) {
    if (std::u16string(methods[i].Name).rfind(u"AES", 0) == 0) method = i;
  }
  const std::string image = system_->root() + "/vault.cfx";
  std::u16string id;
  ASSERT_EQ(VaultCtlCreate(u'E', Utf8ToUtf16(image), kVaultPassword, kMaster,
                           methods[method].DefaultKeyLength, 32, method, &id, 0),
            0u)
      << system_->Logs();
  const std::string drive = DrivePath(u'E');
  EXPECT_EQ(fs::file_size(DiskPath(u'E')), 32u << 20);

  // As the new-vault wizard does: a full format with the system's file system_->
  uint32_t last = 0;
  ASSERT_EQ(platform::FormatVolume("E:\\", platform::kSystemFileSystem, "", false,
                                   [&](uint32_t percent) {
                                     last = percent;
                                     return true;
                                   }),
            0u)
      << system_->Logs();
  EXPECT_EQ(last, 100u);
  ASSERT_TRUE(platform::IsMountPoint(drive));

  // Plain text goes in, and only cipher text reaches the image.
  std::string secret;
  for (int i = 0; i < 20000; ++i) secret += "the vault's plain text ";
  test::WriteFileText(drive + "/secret.txt", secret);
  ASSERT_EQ(VaultCtlUnmount(u'E'), 0u);
  EXPECT_FALSE(platform::IsMountPoint(drive));
  EXPECT_FALSE(fs::exists(DiskPath(u'E')));
  EXPECT_FALSE(platform::QueryDosDevice("E:"));
  EXPECT_EQ(test::ReadFileText(image).find("the vault's plain text"), std::string::npos);

  // The main window's message endpoint, which the service tells when the vault is locked.
  const uint32_t window = (uint32_t(platform::CurrentProcessId()) << 10) | 7;
  platform::WindowMessageEndpoint endpoint;
  ASSERT_EQ(endpoint.Open(window), 0u);
  ASSERT_EQ(VaultCtlMount(u'e', Utf8ToUtf16(image), kMaster, id, window), 0u) << system_->Logs();
  ASSERT_TRUE(platform::IsMountPoint(drive));
  EXPECT_EQ(test::ReadFileText(drive + "/secret.txt"), secret);

  // Left alone, the vault is locked by the driver, and the window hears of it.
  ASSERT_EQ(VaultCtlSetIdleTime(1), 0u);
  EXPECT_TRUE(Eventually([&] { return !platform::QueryDosDevice("E:") && !fs::exists(DiskPath(u'E')); }))
      << system_->Logs();
  EXPECT_FALSE(platform::IsMountPoint(drive));
  platform::WindowMessage posted;
  ASSERT_TRUE(endpoint.Receive(&posted, 5000));
  EXPECT_EQ(posted.message, WM_VAULT_UNMOUNTED);
  // The letter as the unmount request gave it: the driver names its disks in upper case.
  EXPECT_EQ(posted.wParam, uint32_t(u'E'));
  ASSERT_EQ(VaultCtlSetIdleTime(0), 0u);

  system_->Stop();
  EXPECT_TRUE(platform::MountsAtOrBelow(system_->root()).empty());
}

// A vault's image may live in another vault: its creation and every later read and write pass
// through the outer vault's disk while the inner one is being opened.
TEST_F(EndToEnd, VaultInsideAnotherVault) {
  ASSERT_EQ(VaultCtlCreatePasswordDb(kMaster), 0u);

  std::u16string outerId, innerId;
  ASSERT_EQ(VaultCtlCreate(u'O', Utf8ToUtf16(system_->root() + "/outer.cfx"), kVaultPassword, kMaster,
                           32, 48, 0, &outerId, 0),
            0u)
      << system_->Logs();
  ASSERT_EQ(platform::FormatVolume("O:", platform::kSystemFileSystem, "", true, {}), 0u) << system_->Logs();
  const std::string inner = DrivePath(u'O') + "/inner.cfx";
  ASSERT_EQ(VaultCtlCreate(u'I', Utf8ToUtf16(inner), kVaultPassword, kMaster, 32, 8, 0, &innerId, 0), 0u)
      << system_->Logs();
  ASSERT_EQ(platform::FormatVolume("I:", platform::kSystemFileSystem, "", true, {}), 0u) << system_->Logs();
  test::WriteFileText(DrivePath(u'I') + "/nested.txt", "inside two vaults");
  ASSERT_EQ(VaultCtlUnmount(u'I'), 0u);
  ASSERT_EQ(VaultCtlMount(u'I', Utf8ToUtf16(inner), kMaster, innerId, 0), 0u) << system_->Logs();
  EXPECT_EQ(test::ReadFileText(DrivePath(u'I') + "/nested.txt"), "inside two vaults");
  ASSERT_EQ(VaultCtlUnmount(u'I'), 0u);
  ASSERT_EQ(VaultCtlUnmount(u'O'), 0u);
  system_->Stop();
}

}  // namespace
}  // namespace quillet
