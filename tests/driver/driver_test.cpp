// cxdiskd's control and communication devices with an in-memory service and a recording disk
// provider: no FUSE and no root needed.
#include "driver/disk_driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include "common/byte_order.h"
#include "common/text.h"
#include "platform/paths.h"
#include "tests/driver/control_client.h"
#include "tests/driver/fake_service.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

using test::CallControl;
using test::FakeService;
using test::LetterInput;

// Records what the driver asks of the system instead of serving disks.
class FakeDisks : public DiskProvider {
 public:
  // Per-letter record of what the driver did: size and owner come from Attach, driveMounts counts
  // MountDrive calls, and present turns false on Remove.
  struct Shown {
    uint64_t size = 0;
    DiskOwner owner;
    int driveMounts = 0;
    bool present = false;
  };

  // Each Attach overwrites the letter's record, so driveMounts counts only the latest disk. The
  // backend is ignored because no I/O is served.
  uint32_t Attach(char16_t letter, const DiskShape& shape, platform::DiskBackend*,
                  std::unique_ptr<AttachedDisk>* out) override {
    std::lock_guard lock(mutex_);
    shown_[letter] = {shape.size, shape.owner, 0, true};
    *out = std::make_unique<Disk>(this, letter);
    return 0;
  }

  // Reads through operator[], so a letter never attached yields a default record with present
  // false.
  Shown Get(char16_t letter) {
    std::lock_guard lock(mutex_);
    return shown_[letter];
  }

  // Polls every 10 ms because removal can happen after the call that caused it has returned, as on
  // disconnect or an idle lock. The default gives about 1000 polls.
  bool WaitGone(char16_t letter, int timeoutMs = 10000) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
      if (!Get(letter).present) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  // The handle handed to the driver. It writes into its owner's map under the owner's mutex, so it
  // must not outlive the FakeDisks.
  struct Disk : AttachedDisk {
    Disk(FakeDisks* owner, char16_t letter) : owner(owner), letter(letter) {}
    uint32_t MountDrive() override {
      std::lock_guard lock(owner->mutex_);
      ++owner->shown_[letter].driveMounts;
      return 0;
    }
    void SyncDrive() override {}
    uint32_t UnmountDrive(bool) override { return 0; }
    void Remove() override {
      std::lock_guard lock(owner->mutex_);
      owner->shown_[letter].present = false;
    }
    FakeDisks* owner;
    char16_t letter;
  };

  std::mutex mutex_;
  std::map<char16_t, Shown> shown_;
};

// Member order matters: disks_ is declared before driver_, which takes it by reference. Members
// are destroyed in reverse order, so service_ goes before driver_ and driver_ before disks_.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DiskDriverOptions options;
    options.idlePeriod = std::chrono::milliseconds(50);
    ASSERT_EQ(driver_.Start(options), 0u);
  }
  // Returns once the driver has taken the service and relays to it.
  void Attach() {
    // A successful Connect does not yet mean the driver relays to this service; Relaying waits for
    // that.
    ASSERT_EQ(service_.Connect(), 0u);
    ASSERT_TRUE(Relaying()) << "the driver never took the service";
  }
  // Probes with an 80-byte forget call, the shortest the driver accepts (79 bytes is refused
  // below). It tries up to 500 times, 10 ms apart, which is about 5 s. Each probe that gets
  // through also reaches the service as a forget request.
  static bool Relaying() {
    for (int i = 0; i < 500; ++i) {
      if (CallControl(IOCTL_VAULT_FORGET, std::vector<uint8_t>(80)) != VAULT_STATUS_SERVICE_NOT_RUNNING) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  test::MachineRootScope root_;
  FakeDisks disks_;
  DiskDriver driver_{disks_};
  // The service reports 4 << 20 as its volume size, which is the 4 MiB that the attach and mount
  // cases expect on the shown disk.
  FakeService service_{4 << 20};
};

// With no service connected, relayed calls fail and show no disk, while calls the driver answers
// itself still behave normally.
TEST_F(DriverTest, WithoutAServiceRelayedCallsFailAndLocalOnesWork) {
  EXPECT_EQ(CallControl(IOCTL_VAULT_VERIFY_MASTER_PASSWORD, std::vector<uint8_t>(64)),
            VAULT_STATUS_SERVICE_NOT_RUNNING);
  EXPECT_EQ(test::Mount('E'), VAULT_STATUS_SERVICE_NOT_RUNNING);
  EXPECT_FALSE(disks_.Get(u'E').present);
  EXPECT_EQ(test::SetIdleTime(600), STATUS_SUCCESS);
  EXPECT_EQ(CallControl(0x72030, {}), STATUS_INVALID_PARAMETER);
  // The private controls need a shown disk.
  EXPECT_EQ(CallControl(IOCTL_VAULT_REPROBE, LetterInput(2, 'E')), STATUS_INVALID_PARAMETER);
}

TEST_F(DriverTest, MountTypeRequestsCarryTheCallersPidAndShowTheDisk) {
  Attach();
  struct Case {
    uint32_t code;
    std::vector<uint8_t> input;
    size_t pidOffset;
    uint64_t size;
    size_t output;
  } cases[] = {
      {IOCTL_VAULT_CREATE, test::CreateInput('f', 3 << 20), 544, 3 << 20, 16},
      {IOCTL_VAULT_ATTACH, LetterInput(656, 'G'), 652, 4 << 20, 16},
      {IOCTL_VAULT_MOUNT, LetterInput(608, 'H'), 604, 4 << 20, 0},
  };
  for (auto& c : cases) {
    // Inputs may carry a lower-case letter, as 'f' does; the disk is recorded under the upper-case
    // letter.
    const char letter = AsciiUpper(char(c.input[0]));
    SCOPED_TRACE(letter);
    // A marker past the inserted id shows the rest of the input moved along by four bytes.
    c.input[c.pidOffset] = 0x5A;
    std::vector<uint8_t> output;
    // A capacity of 64 lets create and attach return their 16-byte VaultId, while mount returns
    // nothing.
    ASSERT_EQ(CallControl(c.code, c.input, 64, &output), STATUS_SUCCESS);
    ASSERT_EQ(output.size(), c.output);
    if (c.output) {
      EXPECT_EQ(output[15], uint8_t(letter));  // the VaultId the service returned
    }

    // Each case sends one request, so the service's last request belongs to this case.
    const auto body = service_.Requests().back().body;
    ASSERT_EQ(body.size(), c.input.size() + 4);
    EXPECT_EQ(LoadLe32(body.data() + c.pidOffset), uint32_t(::getpid()));
    EXPECT_EQ(body[c.pidOffset + 4], 0x5A);

    const FakeDisks::Shown shown = disks_.Get(char16_t(letter));
    EXPECT_TRUE(shown.present);
    // Create takes its size from its own input (3 MiB); attach and mount take the 4 MiB the
    // service reports.
    EXPECT_EQ(shown.size, c.size);
    EXPECT_EQ(shown.owner.uid, ::getuid());
    // A count of 1 means each new disk was attached and then mounted exactly once.
    EXPECT_EQ(shown.driveMounts, 1);
  }
}

TEST_F(DriverTest, FailuresPassThroughAndShowNoDisk) {
  Attach();
  service_.FailWith(RequestMountVault, VAULT_STATUS_WRONG_PASSWORD_OR_IMAGE);
  std::vector<uint8_t> output;
  EXPECT_EQ(CallControl(IOCTL_VAULT_MOUNT, LetterInput(608, 'E'), 64, &output),
            VAULT_STATUS_WRONG_PASSWORD_OR_IMAGE);
  EXPECT_TRUE(output.empty());
  EXPECT_FALSE(disks_.Get(u'E').present);

  // Too short an input never reaches the service, which would give up on the channel over it.
  const size_t before = service_.Requests().size();
  // Each input here is one byte short of its required size: 680 for create and 80 for forget.
  EXPECT_EQ(CallControl(IOCTL_VAULT_CREATE, std::vector<uint8_t>(679)), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(CallControl(IOCTL_VAULT_FORGET, std::vector<uint8_t>(79)), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(service_.Requests().size(), before);
}

TEST_F(DriverTest, ListMethodsOutput) {
  Attach();
  service_.SetMethodCount(3);
  std::vector<uint8_t> output;
  ASSERT_EQ(CallControl(IOCTL_VAULT_LIST_METHODS, {}, 2368, &output), STATUS_SUCCESS);
  EXPECT_EQ(output.size(), 3 * 148u);
  EXPECT_EQ(service_.Requests().back().body, std::vector<uint8_t>(4, 0));
  service_.SetMethodCount(17);
  ASSERT_EQ(CallControl(IOCTL_VAULT_LIST_METHODS, {}, 2368, &output), STATUS_SUCCESS);
  // The service's 17 rows are cut to 16, which is 16 * 148 = 2368 bytes.
  EXPECT_EQ(output.size(), 2368u);
}

TEST_F(DriverTest, UnmountRemovesTheDiskOnlyWhenTheServiceUnmounted) {
  Attach();
  ASSERT_EQ(test::Mount('E'), STATUS_SUCCESS);
  service_.FailWith(RequestUnmountVault, STATUS_ACCESS_DENIED);
  // The lower-case 'e' finds the disk shown as 'E'. A refused service unmount leaves the disk in
  // place.
  EXPECT_EQ(test::Unmount('e'), STATUS_ACCESS_DENIED);
  EXPECT_TRUE(disks_.Get(u'E').present);
  service_.FailWith(RequestUnmountVault, STATUS_SUCCESS);
  EXPECT_EQ(test::Unmount('e'), STATUS_SUCCESS);
  EXPECT_FALSE(disks_.Get(u'E').present);
}

TEST_F(DriverTest, OneServiceAtATimeAndItsDisksGoWithIt) {
  Attach();
  // Once a request has gone through, the driver has taken this service and turns others away.
  ASSERT_EQ(test::Mount('E'), STATUS_SUCCESS);
  FakeService second;
  // The second service is refused while the first is still held.
  EXPECT_NE(second.Connect(), 0u);
  service_.Disconnect();
  EXPECT_TRUE(disks_.WaitGone(u'E'));
  // Once it has gone, another may attach.
  uint32_t error = 1;
  // Retries up to 100 times, 20 ms apart (about 2 s), because the driver lets go of the old
  // service only after the disconnect.
  for (int i = 0; i < 100 && error != 0; ++i) {
    error = second.Connect();
    if (error) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(error, 0u);
  ASSERT_TRUE(Relaying());
  EXPECT_EQ(test::Mount('E'), STATUS_SUCCESS);
}

// After a shutdown, the driver stops fetching and new calls fail at once. A request already open
// still gets the service's later reply.
TEST_F(DriverTest, ShutdownEndsFetchingButNotTheOpenRequests) {
  Attach();
  service_.Hold(RequestVerifyMasterPassword);
  auto open = std::async(std::launch::async, [] {
    return CallControl(IOCTL_VAULT_VERIFY_MASTER_PASSWORD, std::vector<uint8_t>(64));
  });
  // Waits until the held request has reached the service, so it is open before the shutdown is
  // sent.
  ASSERT_TRUE(service_.WaitFor(RequestVerifyMasterPassword, 1));
  service_.SendShutdown();
  EXPECT_TRUE(service_.WaitFetchFailed());
  EXPECT_EQ(CallControl(IOCTL_VAULT_VERIFY_MASTER_PASSWORD, std::vector<uint8_t>(64)),
            VAULT_STATUS_SERVICE_NOT_RUNNING);
  service_.FailWith(RequestVerifyMasterPassword, VAULT_STATUS_WRONG_PASSWORD);
  service_.Release(RequestVerifyMasterPassword);
  EXPECT_EQ(open.get(), VAULT_STATUS_WRONG_PASSWORD);
}

TEST_F(DriverTest, IdleDisksAreUnmountedByTheDriver) {
  Attach();
  ASSERT_EQ(test::Mount('E'), STATUS_SUCCESS);
  ASSERT_EQ(test::SetIdleTime(1), STATUS_SUCCESS);
  // With a one-second idle time, the driver sends its own unmount request, whose body is just the
  // two-byte letter. The wait allows up to 5000 ms.
  ASSERT_TRUE(service_.WaitFor(RequestUnmountVault, 1, 5000));
  const auto body = service_.Requests().back().body;
  ASSERT_EQ(body.size(), 2u);
  EXPECT_EQ(LoadLe16(body.data()), u'E');
  EXPECT_TRUE(disks_.WaitGone(u'E'));

  // With no idle time, nothing is locked.
  ASSERT_EQ(test::SetIdleTime(0), STATUS_SUCCESS);
  ASSERT_EQ(test::Mount('F'), STATUS_SUCCESS);
  // 1300 ms is longer than the one-second idle time that locked E above, so F still being present
  // shows that 0 turns idle locking off.
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  EXPECT_TRUE(disks_.Get(u'F').present);
}

// Callers of other users, as the driver sees them (the calls run as those users).
class DriverUsersTest : public DriverTest {
 protected:
  void SetUp() override {
    // AsUser needs root to change the thread's user, so without root the whole fixture is skipped.
    if (::geteuid() != 0) GTEST_SKIP() << "calling as other users needs root";
    DriverTest::SetUp();
    Attach();
  }
  static constexpr uint32_t kAlice = 4246, kBob = 4247;
  static uint32_t As(uint32_t uid, uint32_t (*call)(char), char letter) {
    // Runs the call as uid, with the gid equal to the uid, on a thread of its own.
    return test::AsUser(uid, uid, [&] { return call(letter); });
  }
};

TEST_F(DriverUsersTest, RelayedRequestsCarryTheIdentityOfTheConnection) {
  ASSERT_EQ(As(kAlice, test::Mount, 'E'), STATUS_SUCCESS);
  const FakeService::Request request = service_.Requests().back();
  EXPECT_EQ(request.requester.uid, kAlice);
  EXPECT_EQ(request.requester.gid, kAlice);
  // AsUser clears the supplementary groups before switching, so none reach the service.
  EXPECT_TRUE(request.requester.groups.empty());
  EXPECT_EQ(disks_.Get(u'E').owner.uid, kAlice) << "the disk is its user's";
  ASSERT_EQ(test::Mount('F'), STATUS_SUCCESS);
  // The same process calling without switching shows up as root.
  EXPECT_TRUE(service_.Requests().back().requester.IsRoot());
}

TEST_F(DriverUsersTest, OnlyTheOwnerOrRootLocksOrReleasesALetter) {
  ASSERT_EQ(As(kAlice, test::Mount, 'E'), STATUS_SUCCESS);
  ASSERT_EQ(As(kAlice, test::Mount, 'F'), STATUS_SUCCESS);
  EXPECT_EQ(As(kBob, test::Unmount, 'E'), STATUS_ACCESS_DENIED);
  for (uint32_t code : {IOCTL_VAULT_REPROBE, IOCTL_VAULT_RELEASE_DRIVE}) {
    EXPECT_EQ(test::AsUser(kBob, kBob, [&] { return CallControl(code, LetterInput(2, 'E')); }), STATUS_ACCESS_DENIED);
  }
  // Bob's unmount, reprobe and release are all refused by the driver itself before anything is
  // relayed.
  EXPECT_EQ(service_.Count(RequestUnmountVault), 0u) << "a refused lock never reaches the service";
  EXPECT_TRUE(disks_.Get(u'E').present);
  EXPECT_EQ(As(kAlice, test::Unmount, 'E'), STATUS_SUCCESS);
  // Root may unmount a vault it did not mount.
  EXPECT_EQ(test::Unmount('F'), STATUS_SUCCESS) << "root may lock any vault";
}

TEST_F(DriverUsersTest, IdleTimeIsEachUsersOwn) {
  ASSERT_EQ(As(kAlice, test::Mount, 'E'), STATUS_SUCCESS);
  ASSERT_EQ(As(kBob, test::Mount, 'F'), STATUS_SUCCESS);
  // Bob's one second locks Bob's vault only.
  ASSERT_EQ(test::AsUser(kBob, kBob, [] { return test::SetIdleTime(1); }), STATUS_SUCCESS);
  EXPECT_TRUE(disks_.WaitGone(u'F'));
  // Waits past Bob's one-second idle time so that Alice's vault would already be gone if her disks
  // were counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  EXPECT_TRUE(disks_.Get(u'E').present) << "another user's idle time does not lock Alice's vault";
}

TEST_F(DriverTest, StopUnmountsThroughTheService) {
  Attach();
  ASSERT_EQ(test::Mount('E'), STATUS_SUCCESS);
  driver_.Stop();
  // Stop sends one unmount request per shown disk, removes the disk and ends fetching. The control
  // device's path no longer exists afterwards.
  EXPECT_EQ(service_.Count(RequestUnmountVault), 1u);
  EXPECT_FALSE(service_.Mounted('E'));
  EXPECT_FALSE(disks_.Get(u'E').present);
  EXPECT_TRUE(service_.WaitFetchFailed());
  EXPECT_FALSE(std::filesystem::exists(platform::MachinePath(kControlDevicePath)));
}

}  // namespace
}  // namespace quillet
