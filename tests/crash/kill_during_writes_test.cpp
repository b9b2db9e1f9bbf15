// The running system killed with SIGKILL, the service in one case and the driver stand-in in the
// other, while a program writes files into an unlocked vault. `cofferctl start` brings both back;
// then the same letter unlocks again with nothing done by hand, every file whose fsync returned
// reads back byte for byte, and the volume's ext4 is clean. Needs root, /dev/fuse and loop
// devices; skipped elsewhere, saying why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "common/driver_protocol.h"
#include "desktop/app/service_control.h"
#include "driver/system_disks.h"
#include "platform/dos_device.h"
#include "platform/volume.h"
#include "platform/scm.h"
#include "tests/driver/control_client.h"
#include "tests/support/running_system.h"
#include "tests/support/cofferctl_run.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

constexpr char kLetter = 'E';
constexpr const char* kMaster = "QUILLET_MASTER_PASSWORD='the master'";

template <class F>
bool Eventually(F condition, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

using Outcome = test::CofferctlOutcome;

Outcome Cofferctl(const std::string& arguments, const std::string& environment = "") {
  return test::RunCofferctl(arguments, environment);
}

// File i's bytes: a size that is rarely a whole number of blocks, and content no other file has.
std::string Content(int index) {
  const size_t size = size_t(index % 40 + 1) * 4096 - size_t(index % 7) * 613;
  std::string bytes(size, '\0');
  uint64_t state = 0x9E3779B97F4A7C15ull * uint64_t(index + 1);
  for (char& c : bytes) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    c = char(state >> 56);
  }
  return bytes;
}

// Files of 2 to 3 MiB: each one's write-back goes mostly to blocks of the vault never written
// before, so a kill lands among first writes.
std::string LargeContent(int index) {
  std::string bytes;
  const size_t size = 2 * 1048576 + size_t(index % 5) * 262144 - size_t(index % 3) * 512;
  uint64_t state = 0xD1B54A32D192ED03ull * uint64_t(index + 1);
  bytes.resize(size);
  for (size_t i = 0; i < size; i += 8) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    std::memcpy(bytes.data() + i, &state, std::min<size_t>(8, size - i));
  }
  return bytes;
}

using ContentFn = std::string (*)(int);

std::string FileName(int index) {
  char name[16];
  std::snprintf(name, sizeof name, "f%05d", index);
  return name;
}

// Writes files into a folder as an application that cares about its data does: write, fsync the
// file, fsync the folder, and only then count the file as stored. Stops at the first call that
// fails, or when told to. It calls the system directly on purpose: what is under test is what
// fsync promises to any program.
class SyncedWriter {
 public:
  SyncedWriter(std::string folder, ContentFn content)
      : folder_(std::move(folder)), content_(content), thread_([this] { Run(); }) {}
  ~SyncedWriter() { Finish(); }

  void Finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool Stopped() const { return stopped_; }
  int Attempted() const { return attempted_; }
  std::vector<int> Synced() const {
    std::lock_guard lock(mutex_);
    return synced_;
  }
  size_t SyncedCount() const {
    std::lock_guard lock(mutex_);
    return synced_.size();
  }
  const std::string& firstError() const { return firstError_; }

 private:
  void Run() {
    const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
      Failed("open folder");
    } else {
      for (int i = 0; !stop_; ++i) {
        attempted_ = i + 1;
        if (!WriteOne(folder, i)) break;
        std::lock_guard lock(mutex_);
        synced_.push_back(i);
      }
      ::close(folder);
    }
    stopped_ = true;
  }

  bool WriteOne(int folder, int index) {
    const std::string path = folder_ + "/" + FileName(index);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return Failed("open " + path);
    const std::string bytes = content_(index);
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) {
        ::close(fd);
        return Failed("write " + path);
      }
      done += size_t(n);
    }
    if (::fsync(fd) != 0) {
      ::close(fd);
      return Failed("fsync " + path);
    }
    if (::close(fd) != 0) return Failed("close " + path);
    if (::fsync(folder) != 0) return Failed("fsync folder after " + path);
    return true;
  }

  bool Failed(const std::string& what) {
    firstError_ = what + ": errno " + std::to_string(errno);
    return false;
  }

  const std::string folder_;
  const ContentFn content_;
  std::atomic<bool> stop_ = false;
  std::atomic<bool> stopped_ = false;
  std::atomic<int> attempted_ = 0;
  mutable std::mutex mutex_;
  std::vector<int> synced_;
  std::string firstError_;  // written by the thread before `stopped_`
  std::thread thread_;
};

// Ends the process with SIGKILL by its id, and waits until it is gone.
void KillByProcessId(const char* serviceName) {
  platform::ServiceStatus status;
  ASSERT_EQ(platform::QueryServiceStatus(serviceName, &status), 0u) << serviceName;
  ASSERT_EQ(status.currentState, platform::SERVICE_RUNNING) << serviceName;
  ASSERT_NE(status.processId, 0u) << serviceName;
  const std::string pid = std::to_string(status.processId);
  ASSERT_EQ(test::RunCommand("kill -9 " + pid), 0) << serviceName << " " << pid;
  ASSERT_EQ(test::RunCommand("timeout 30 tail -s 0.05 --pid=" + pid + " -f /dev/null"), 0)
      << serviceName << " " << pid << " is still there";
}

struct Victim {
  const char* serviceName;
  const char* label;
};

void PrintTo(const Victim& victim, std::ostream* out) { *out << victim.serviceName; }

class KillDuringWrites : public test::RunningSystemTest, public ::testing::WithParamInterface<Victim> {
 protected:
  void SetUp() override {
    RunningSystemTest::SetUp();
    if (!Ready()) return;
    if (!test::HaveCommand("e2fsck")) GTEST_SKIP() << "e2fsck is not installed";
    const Outcome master = Cofferctl("master create", kMaster);
    ASSERT_EQ(master.status, 0) << master.err << system_->Logs();
  }

  // Unlocks a new quick-formatted vault of `sizeMiB`, writes files of `content` into it and kills
  // the victim among the writes; then checks what came back.
  void KillAndRecover(int sizeMiB, ContentFn content, size_t syncedBeforeKilling);
};

TEST_P(KillDuringWrites, SameLetterUnlocksAgainWithSyncedFilesIntactAndCleanFileSystem) {
  KillAndRecover(64, Content, 40);
}

// A burst of first writes: the vault's blocks are being filled ahead of the writes and named in
// its map as they are taken when the kill comes.
TEST_P(KillDuringWrites, FirstWriteBurstKeepsSyncedFilesAndTheImageOpens) {
  KillAndRecover(512, LargeContent, 12);
}

void KillDuringWrites::KillAndRecover(int sizeMiB, ContentFn content, size_t syncedBeforeKilling) {
  const auto started = std::chrono::steady_clock::now();
  const std::string image = system_->root() + "/crash.cfx";
  const std::string letter(1, kLetter);
  const Outcome created = Cofferctl("create " + letter + " '" + image + "' --size " + std::to_string(sizeMiB) +
                                        " --no-local-password --format ext4 --quick",
                                    kMaster);
  ASSERT_EQ(created.status, 0) << created.err << system_->Logs();
  const std::string drive = DrivePath(kLetter);
  ASSERT_TRUE(platform::IsMountPoint(drive));
  const std::string folder = drive + "/written";
  ASSERT_EQ(test::RunCommand("mkdir '" + folder + "'"), 0);

  SyncedWriter writer(folder, content);
  // Well into the writing, so the kill lands among writes and syncs in flight.
  ASSERT_TRUE(Eventually([&] { return writer.SyncedCount() >= syncedBeforeKilling || writer.Stopped(); }, 60000))
      << "the writer is stuck";
  ASSERT_FALSE(writer.Stopped()) << writer.firstError() << system_->Logs();
  const size_t syncedBeforeKill = writer.SyncedCount();
  KillByProcessId(GetParam().serviceName);
  if (HasFatalFailure()) return;
  // A write stuck for good would hold the old file system; the writer must be done before the
  // system comes back, as a program that died with the vault would be.
  Eventually([&] { return writer.Stopped(); }, 5000);
  writer.Finish();
  const std::vector<int> synced = writer.Synced();
  const bool linkLeft = platform::QueryDosDevice(letter + ":");

  const Outcome start = Cofferctl("start");
  ASSERT_EQ(start.status, 0) << start.err << system_->Logs();
  const Outcome mounted = Cofferctl("mount " + letter, kMaster);
  ASSERT_EQ(mounted.status, 0) << mounted.err << system_->Logs();
  ASSERT_TRUE(platform::IsMountPoint(drive)) << system_->Logs();

  std::vector<std::string> damaged;
  for (const int index : synced) {
    const std::string path = folder + "/" + FileName(index);
    if (test::ReadFileText(path) != content(index)) damaged.push_back(FileName(index));
  }
  EXPECT_TRUE(damaged.empty()) << damaged.size() << " of " << synced.size()
                               << " synced files differ, the first " << damaged.front();

  // The file system is checked with the kernel's journal replay done and the volume unmounted
  // cleanly, but with the vault still unlocked: released, the drive's disk stays served by the
  // service and e2fsck reads the volume the next mount would see. Checking the disk before the
  // replay would report what the journal still holds as damage.
  ASSERT_EQ(test::CallControl(IOCTL_VAULT_RELEASE_DRIVE, test::LetterInput(2, kLetter)), 0u) << system_->Logs();
  ASSERT_FALSE(platform::IsMountPoint(drive));
  std::string fsck;
  EXPECT_EQ(test::RunCommand("e2fsck -fn '" + DiskPath(kLetter) + "' 2>&1", &fsck), 0) << fsck;

  const Outcome locked = Cofferctl("unmount " + letter);
  EXPECT_EQ(locked.status, 0) << locked.err << system_->Logs();
  EXPECT_FALSE(platform::QueryDosDevice(letter + ":"));

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%s killed: %d files begun, %zu synced before the kill, %zu in all (first failure: %s); "
              "letter link left behind: %s; %.1f s\n",
              GetParam().label, writer.Attempted(), syncedBeforeKill, synced.size(), writer.firstError().c_str(),
              linkLeft ? "yes" : "no", seconds);
}

INSTANTIATE_TEST_SUITE_P(Victims, KillDuringWrites,
                         ::testing::Values(Victim{kVaultServiceName, "Service"},
                                           Victim{kDriverServiceName, "Driver"}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace quillet
