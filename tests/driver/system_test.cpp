// The real cxdiskd in a machine root of the test's own, with an in-memory service: disks through
// FUSE, file systems on loop devices and ntfs-3g, formatting and labels, idle locking, the
// clean-up after a crash and the run as the driver registration. These need root, /dev/fuse and
// loop devices; elsewhere they are skipped and say why.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "common/byte_order.h"
#include "driver/system_disks.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/format_volume.h"
#include "platform/loop_device.h"
#include "platform/mount.h"
#include "platform/paths.h"
#include "platform/scm.h"
#include "platform/volume.h"
#include "tests/driver/control_client.h"
#include "tests/driver/fake_service.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;
using test::CallControl;
using test::FakeService;
using test::LetterInput;

// Each disk the fake service creates is 48 MiB.
constexpr uint64_t kVolumeSize = 48 << 20;

// Gives an empty string when the tests can run here, otherwise the reason SetUp reports when it
// skips.
std::string WhyNotHere() {
  if (::geteuid() != 0) return "serving disks and mounting file systems needs root";
  if (!fs::exists("/dev/fuse")) return "there is no /dev/fuse";
  if (!fs::exists("/dev/loop-control")) return "there are no loop devices";
  return "";
}

template <class F>
bool Eventually(F condition, int timeoutMs = 10000) {
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

// Reads through a buffered, non-exclusive handle; failures count as test failures, but the buffer
// is still returned.
std::vector<uint8_t> ReadAt(const std::string& path, uint64_t offset, size_t length) {
  platform::File file;
  std::vector<uint8_t> data(length);
  EXPECT_EQ(file.Open(path, platform::Disposition::OpenExisting,
                      {.write = false, .exclusive = false, .unbuffered = false}), 0u);
  EXPECT_EQ(file.ReadAt(offset, data), 0u);
  return data;
}

void WriteAt(const std::string& path, uint64_t offset, const std::vector<uint8_t>& data) {
  platform::File file;
  ASSERT_EQ(file.Open(path, platform::Disposition::OpenExisting,
                      {.write = true, .exclusive = false, .unbuffered = false}), 0u);
  ASSERT_EQ(file.WriteAt(offset, data), 0u);
}

// A mount of the machine root's drive of that letter, as the mount table shows it.
std::string DriveType(char letter) {
  for (const auto& m : platform::ListMounts()) {
    if (m.mountPoint == DrivePath(char16_t(letter))) return m.type;
  }
  return "";
}

std::vector<platform::MountEntry> MountsUnderRoot() {
  return platform::MountsAtOrBelow(platform::MachineRoot());
}

// Each test runs its own driver process in a private machine root; the fake service connects only
// through AttachService.
class SystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skipped test leaves pid_ empty, so TearDown only disconnects and cleans up.
    if (const std::string why = WhyNotHere(); !why.empty()) GTEST_SKIP() << why;
    StartDriver();
  }

  void TearDown() override {
    if (!pid_.empty()) StopDriver();
    service_.Disconnect();
    // Whatever a failing test left, the machine must not keep it.
    SystemDisks::CleanUp();
  }

  // Starts the driver in the background, appends its output to a log in the root, and takes the
  // process id that echo $! prints.
  void StartDriver() {
    std::string pid;
    ASSERT_EQ(test::RunCommand("'" + test::BinDir() + "/cxdiskd' --foreground >> '" +
                                   root_.root() + "/cxdiskd.log' 2>&1 & echo $!",
                               &pid),
              0);
    pid_ = pid.substr(0, pid.find('\n'));
    // The driver counts as up once it accepts an idle-time call; on time-out its log is shown with
    // the failure.
    ASSERT_TRUE(Eventually([] { return test::SetIdleTime(0) == STATUS_SUCCESS; }))
        << test::ReadFileText(root_.root() + "/cxdiskd.log");
  }

  // Sends the signal, then waits up to 30 seconds for the process to exit by following /dev/null
  // until that pid is gone; clearing pid_ keeps TearDown from stopping it twice.
  void StopDriver(const char* signal = "TERM") {
    test::RunCommand("kill -" + std::string(signal) + " " + pid_ + "; timeout 30 tail -s 0.05 --pid=" +
                     pid_ + " -f /dev/null");
    pid_.clear();
  }

  // Returns once the driver relays to the service.
  void AttachService() {
    // Connecting is retried until the communication device exists; a forget call is then repeated
    // until it stops failing with service-not-running.
    ASSERT_TRUE(Eventually([this] { return service_.Connect() == 0; }));
    ASSERT_TRUE(Eventually([] {
      return CallControl(IOCTL_VAULT_FORGET, std::vector<uint8_t>(80)) !=
             VAULT_STATUS_SERVICE_NOT_RUNNING;
    }));
  }

  std::string Disk(char letter) const { return DiskPath(char16_t(letter)); }
  std::string Drive(char letter) const { return DrivePath(char16_t(letter)); }

  test::MachineRootScope root_;
  FakeService service_{kVolumeSize};
  std::string pid_;
};

TEST_F(SystemTest, DiskTransfersReachTheServiceWhateverTheirAlignment) {
  AttachService();
  ASSERT_EQ(test::Mount('E'), STATUS_SUCCESS);
  const std::string disk = Disk('E');
  // Mount creates a disk of the fake service's size, so the served file has exactly that length.
  ASSERT_EQ(fs::file_size(disk), kVolumeSize);
  EXPECT_EQ(fs::status(disk).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  struct Case {
    uint64_t offset;
    size_t length;
  } cases[] = {
      {0, 1},          {1, 3},           {511, 2},          {512, 512},
      {1000, 5000},    {4096 * 3 + 7, 300000}, {2 << 20, (2 << 20) + 512},  // beyond one relay
      {kVolumeSize - 5, 5},
  };
  // Off-sector offsets and lengths, one write of over 2 MiB, and one ending exactly at the
  // volume's end.
  uint8_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    std::vector<uint8_t> data(c.length);
    // seed wraps as a uint8_t, so each case gets a different byte pattern.
    for (auto& b : data) b = seed += 37;
    // The sectors around the write, whose other bytes must be kept.
    const uint64_t from = c.offset >= 1024 ? c.offset - 1024 : 0;
    // Covers up to 1024 bytes on each side: offset 511 with length 2 gives from 0 and span 1537;
    // for the last case the span runs past the end and Disk clips it, while the 5 written bytes
    // still fit.
    const size_t span = size_t(c.offset - from) + c.length + 1024;
    std::vector<uint8_t> expected = service_.Disk('E', from, span);
    WriteAt(disk, c.offset, data);
    std::copy(data.begin(), data.end(), expected.begin() + (c.offset - from));
    // Checked on the service's disk, so the bytes really travelled through the relay.
    EXPECT_TRUE(service_.Disk('E', from, span) == expected);
    EXPECT_EQ(ReadAt(disk, c.offset, c.length), data);
  }
  // Nothing lies beyond the end.
  platform::File file;
  ASSERT_EQ(file.Open(disk, platform::Disposition::OpenExisting,
                      {.write = true, .exclusive = false, .unbuffered = false}), 0u);
  const std::vector<uint8_t> one(1, 7);
  EXPECT_NE(file.WriteAt(kVolumeSize, one), 0u);
  std::vector<uint8_t> past(2);
  EXPECT_NE(file.ReadAt(kVolumeSize - 1, past), 0u);

  ASSERT_EQ(test::Unmount('E'), STATUS_SUCCESS);
  // Unmounting removes the disk file and leaves no mount under the root.
  EXPECT_FALSE(fs::exists(disk));
  EXPECT_TRUE(MountsUnderRoot().empty());
}

TEST_F(SystemTest, FormattedDriveKeepsItsFilesAcrossUnmountAndMount) {
  AttachService();
  ASSERT_EQ(CallControl(IOCTL_VAULT_CREATE, test::CreateInput('E', kVolumeSize)), STATUS_SUCCESS);
  // A new vault's disk holds nothing yet, so no drive is mounted.
  EXPECT_EQ(DriveType('E'), "");

  std::vector<uint32_t> progress;
  // The callback returns true so formatting continues, and it collects every percentage reported.
  ASSERT_EQ(platform::FormatVolume(Drive('E'), platform::kSystemFileSystem, "Vault", false,
                                   [&](uint32_t percent) {
                                     progress.push_back(percent);
                                     return true;
                                   }),
            0u);
  // The system's "NTFS" is the native file system here.
  EXPECT_EQ(DriveType('E'), "ext4");
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.front(), 0u);
  EXPECT_EQ(progress.back(), 100u);
  EXPECT_GT(progress.size(), 10u);  // the zeroing reports as it goes
  std::string label;
  // The label can also be asked for by drive-letter form.
  EXPECT_EQ(platform::GetVolumeLabel("E:\\", &label), 0u);
  EXPECT_EQ(label, "Vault");
  EXPECT_EQ(platform::SetVolumeLabel(Drive('E'), "A label longer than ext4 holds"), 0u);
  EXPECT_EQ(platform::GetVolumeLabel(Drive('E'), &label), 0u);
  // The label is cut to 16 characters, which is what ext4 keeps.
  EXPECT_EQ(label, "A label longer t");

  test::WriteFileText(Drive('E') + "/kept.txt", "what the vault keeps");
  ASSERT_EQ(test::Unmount('E'), STATUS_SUCCESS);
  EXPECT_FALSE(platform::IsMountPoint(Drive('E')));
  EXPECT_FALSE(fs::exists(Disk('E')));
  EXPECT_TRUE(MountsUnderRoot().empty());
  // No loop device stays backed by a file under the root.
  EXPECT_TRUE(platform::LoopDevicesBackedBelow(platform::MachineRoot()).empty());

  ASSERT_EQ(test::Mount('E'), STATUS_SUCCESS);
  EXPECT_EQ(DriveType('E'), "ext4");
  EXPECT_EQ(test::ReadFileText(Drive('E') + "/kept.txt"), "what the vault keeps");

  // A drive in use is not formatted from under its user.
  {
    platform::File busy;
    ASSERT_EQ(busy.Open(Drive('E') + "/kept.txt", platform::Disposition::OpenExisting,
                        {.write = false, .exclusive = false, .unbuffered = false}), 0u);
    // With a file open on the drive, a forced format reports a sharing violation and the file
    // survives.
    EXPECT_EQ(platform::FormatVolume(Drive('E'), "ext4", "", true, {}),
              platform::ERROR_SHARING_VIOLATION);
  }
  EXPECT_EQ(test::ReadFileText(Drive('E') + "/kept.txt"), "what the vault keeps");
}

TEST_F(SystemTest, ExplicitlyChosenFileSystems) {
  AttachService();
  struct Case {
    const char* name;
    const char* label;
    const char* expectedLabel;
  } cases[] = {
      {platform::kFileSystemNtfs, "Shared", "Shared"},
      {platform::kFileSystemVfat, "STICK", "STICK"},
      {"ext4", "Native", "Native"},
  };
  // Each file system is formatted, labelled, written, unmounted and mounted again before the next
  // case reuses the letter.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(test::Mount('F'), STATUS_SUCCESS);
    ASSERT_EQ(platform::FormatVolume(Drive('F'), c.name, c.label, true, {}), 0u);
    EXPECT_TRUE(platform::IsMountPoint(Drive('F')));
    std::string label;
    EXPECT_EQ(platform::GetVolumeLabel(Drive('F'), &label), 0u);
    EXPECT_EQ(label, c.expectedLabel);
    test::WriteFileText(Drive('F') + "/note.txt", c.name);
    ASSERT_EQ(test::Unmount('F'), STATUS_SUCCESS);
    ASSERT_EQ(test::Mount('F'), STATUS_SUCCESS);
    EXPECT_EQ(test::ReadFileText(Drive('F') + "/note.txt"), c.name);
    ASSERT_EQ(test::Unmount('F'), STATUS_SUCCESS);
    EXPECT_TRUE(Eventually([] { return MountsUnderRoot().empty(); }));
  }
  // After unmount the letter's path is no longer a drive, a path outside the drive tree is
  // refused, and an unknown file system name is a parameter error.
  EXPECT_EQ(platform::FormatVolume(Drive('F'), "ext4", "", true, {}), platform::ERROR_INVALID_DRIVE);
  EXPECT_EQ(platform::FormatVolume("/tmp", "ext4", "", true, {}), platform::ERROR_INVALID_DRIVE);
  EXPECT_EQ(platform::FormatVolume(Drive('F'), "btrfs", "", true, {}),
            platform::ERROR_INVALID_PARAMETER);
}

TEST_F(SystemTest, DiskBelongsToTheUserWhoUnlockedIt) {
  if (!test::HaveCommand("setpriv")) GTEST_SKIP() << "setpriv is missing";
  // Other users reach the control device through the test's private folder.
  ASSERT_EQ(test::RunCommand("chmod 755 '" + root_.root() + "' '" + platform::MachineRoot() + "'"), 0);
  AttachService();
  // Runs the driver call tool as uid and gid 65534 with no supplementary groups.
  const std::string asNobody =
      "setpriv --reuid=65534 --regid=65534 --clear-groups '" + std::string(DRIVER_CALL_TOOL) + "' ";
  ASSERT_EQ(test::RunCommand(asNobody + "mount G"), 0);
  EXPECT_EQ(service_.Count(RequestMountVault), 1u);
  struct stat st {};
  ASSERT_EQ(::stat(Disk('G').c_str(), &st), 0);
  // The served disk belongs to the user and group that mounted it.
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  // The owner reads it and owns what is formatted on it; another user may not even take its
  // drive down.
  EXPECT_EQ(test::RunCommand("setpriv --reuid=65534 --regid=65534 --clear-groups dd if='" +
                             Disk('G') + "' of=/dev/null bs=4096 count=4 status=none"), 0);
  // Another uid is refused read access to the disk.
  EXPECT_NE(test::RunCommand("setpriv --reuid=65533 --regid=65533 --clear-groups dd if='" +
                             Disk('G') + "' of=/dev/null bs=4096 count=4 status=none 2>/dev/null"), 0);
  EXPECT_EQ(test::RunCommand("setpriv --reuid=65533 --regid=65533 --clear-groups '" +
                             std::string(DRIVER_CALL_TOOL) + "' release G 2>/dev/null"), 5);
  EXPECT_EQ(test::RunCommand(asNobody + "release G"), 0);
  ASSERT_EQ(platform::FormatVolume(Drive('G'), "ext4", "", true, {}), 0u);
  // The root of the newly formatted file system belongs to the mounting user with mode 0700, so
  // that user can create files in it.
  ASSERT_EQ(::stat(Drive('G').c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(test::RunCommand("setpriv --reuid=65534 --regid=65534 --clear-groups touch '" +
                             Drive('G') + "/mine'"), 0);
}

TEST_F(SystemTest, IdleVaultsAreLockedByTheDriver) {
  AttachService();
  ASSERT_EQ(test::Mount('H'), STATUS_SUCCESS);
  ASSERT_EQ(platform::FormatVolume(Drive('H'), "ext4", "", true, {}), 0u);
  ASSERT_EQ(DriveType('H'), "ext4");
  // After the idle time is set, the driver itself sends the unmount request; the disk file and the
  // mount then disappear.
  ASSERT_EQ(test::SetIdleTime(2), STATUS_SUCCESS);
  ASSERT_TRUE(service_.WaitFor(RequestUnmountVault, 1, 15000));
  EXPECT_TRUE(Eventually([this] { return !fs::exists(Disk('H')); }));
  EXPECT_FALSE(platform::IsMountPoint(Drive('H')));
  EXPECT_FALSE(service_.Mounted('H'));
}

TEST_F(SystemTest, ARestartClearsWhatACrashLeft) {
  AttachService();
  ASSERT_EQ(test::Mount('E'), STATUS_SUCCESS);
  ASSERT_EQ(platform::FormatVolume(Drive('E'), "ext4", "", true, {}), 0u);
  ASSERT_EQ(DriveType('E'), "ext4");
  // SIGKILL gives the driver no chance to clean up, so its mounts remain.
  StopDriver("KILL");
  service_.Disconnect();
  EXPECT_FALSE(MountsUnderRoot().empty());

  StartDriver();
  // The restarted driver has already cleared the mounts when StartDriver returns; loop devices may
  // be freed later, hence the polling.
  EXPECT_TRUE(MountsUnderRoot().empty());
  EXPECT_FALSE(fs::exists(Disk('E')));
  EXPECT_TRUE(Eventually([] { return platform::LoopDevicesBackedBelow(platform::MachineRoot()).empty(); }));
}

TEST_F(SystemTest, RunsAsTheDriverRegistration) {
  // The driver started by SetUp is stopped so the registered one can run in its place.
  StopDriver();
  const char* old = std::getenv("QUILLET_PROGRAM_DIR");
  const std::string saved = old ? old : "";
  ::setenv("QUILLET_PROGRAM_DIR", test::BinDir().c_str(), 1);
  ASSERT_EQ(platform::CreateService("CxDiskDriver", "CxDiskDriver", platform::SERVICE_KERNEL_DRIVER,
                                    platform::SERVICE_DEMAND_START, platform::SERVICE_ERROR_NORMAL,
                                    "system32\\drivers\\CxDiskDriver.sys"),
            0u);
  ASSERT_EQ(platform::StartService("CxDiskDriver"), 0u);
  platform::ServiceStatus status;
  ASSERT_EQ(platform::QueryServiceStatus("CxDiskDriver", &status), 0u);
  EXPECT_EQ(status.currentState, platform::SERVICE_RUNNING);

  AttachService();
  ASSERT_EQ(test::Mount('E'), STATUS_SUCCESS);
  ASSERT_EQ(platform::FormatVolume(Drive('E'), "ext4", "", true, {}), 0u);
  // Stopping it through the service control must lock the vault through the service and leave
  // nothing mounted.
  ASSERT_EQ(platform::ControlService("CxDiskDriver", platform::SERVICE_CONTROL_STOP, &status), 0u);
  EXPECT_EQ(status.currentState, platform::SERVICE_STOPPED);
  // It locked the vault through the service and left nothing mounted.
  EXPECT_FALSE(service_.Mounted('E'));
  EXPECT_TRUE(MountsUnderRoot().empty());
  if (old) ::setenv("QUILLET_PROGRAM_DIR", saved.c_str(), 1);
  else ::unsetenv("QUILLET_PROGRAM_DIR");
}

}  // namespace
}  // namespace quillet
