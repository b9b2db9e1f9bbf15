// The platform pieces the service stands on: the communication socket client, DOS device links,
// window-message posting, volume dismount and impersonation.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "common/byte_order.h"
#include "platform/comm_device.h"
#include "platform/dos_device.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/impersonation.h"
#include "platform/paths.h"
#include "platform/volume.h"
#include "platform/window_message.h"
#include "tests/channel/other_users.h"
#include "tests/channel/seqpacket_driver.h"
#include "tests/support/temp_dir.h"

namespace quillet::platform {
namespace {

using test::MachineRootScope;
using test::SeqpacketDriver;

// The first Open finds no socket and fails with ERROR_FILE_NOT_FOUND. Once a driver listens, the
// same client connects. A second client then fails and stays closed.
TEST(CommDeviceClient, OpenFailsWithoutDriverAndWhileAnotherServiceIsAttached) {
  MachineRootScope root;
  ASSERT_EQ(CreateDirectories(MachinePath("run")), 0u);
  CommDeviceClient first, second;
  EXPECT_EQ(first.Open(), ERROR_FILE_NOT_FOUND);

  SeqpacketDriver driver;
  ASSERT_TRUE(driver.Listen(CommDevicePath()));
  ASSERT_EQ(first.Open(), 0u);
  ASSERT_TRUE(driver.Accept());
  driver.StopListening();  // attached: the driver takes no second service
  EXPECT_NE(second.Open(), 0u);
  EXPECT_FALSE(second.IsOpen());
}

// Receive reports each packet's whole size even when the packet exceeds the buffer: a 13-byte
// packet read into 12 bytes reports 13.
TEST(CommDeviceClient, FetchReportsWholePacketSizesAndSendsKindPrefixedPackets) {
  MachineRootScope root;
  ASSERT_EQ(CreateDirectories(MachinePath("run")), 0u);
  SeqpacketDriver driver;
  ASSERT_TRUE(driver.Listen(CommDevicePath()));
  CommDeviceClient client;
  ASSERT_EQ(client.Open(), 0u);
  ASSERT_TRUE(driver.Accept());

  // The packets are one that fits the 12-byte buffer exactly, one a byte too long, an empty one,
  // and a 4100-byte body.
  std::vector<uint8_t> header(12, 0xAB), longer(13, 0xCD), empty, body(4100, 0x5A);
  for (const auto* packet : {&header, &longer, &empty, &body}) ASSERT_TRUE(driver.SendPacket(*packet));

  uint8_t small[12] = {};
  size_t size = 0;
  ASSERT_EQ(client.Receive(small, &size), 0u);
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(small[11], 0xAB);
  ASSERT_EQ(client.Receive(small, &size), 0u);
  EXPECT_EQ(size, 13u) << "a packet larger than the buffer reports its own size";
  ASSERT_EQ(client.Receive(small, &size), 0u);
  EXPECT_EQ(size, 0u) << "an empty packet is not the end of the stream";
  std::vector<uint8_t> big(4100);
  ASSERT_EQ(client.Receive(big, &size), 0u);
  EXPECT_EQ(size, 4100u);
  EXPECT_EQ(big, body);

  const uint8_t reply[] = {1, 2, 3, 4, 5};
  // Send writes the kind as four bytes, low byte first, then the data. Kind 1 with five bytes
  // becomes the 9-byte packet checked below, and kind 2 with no data becomes 4 bytes.
  ASSERT_EQ(client.Send(1, reply), 0u);
  ASSERT_EQ(client.Send(2), 0u);
  std::vector<uint8_t> packet;
  ASSERT_TRUE(driver.ReceivePacket(&packet));
  EXPECT_EQ(packet, (std::vector<uint8_t>{1, 0, 0, 0, 1, 2, 3, 4, 5}));
  ASSERT_TRUE(driver.ReceivePacket(&packet));
  EXPECT_EQ(packet, (std::vector<uint8_t>{2, 0, 0, 0}));

  // After the driver stops sending, Receive reports ERROR_HANDLE_EOF, while Send still goes
  // through.
  driver.EndRequests();
  EXPECT_EQ(client.Receive(small, &size), ERROR_HANDLE_EOF);
  EXPECT_EQ(client.Send(1, reply), 0u) << "completions are still taken after the driver stops sending";
}

// Drive names match in either case. Defining "e:" after "E:" replaces the target rather than
// adding a second link.
TEST(DosDevice, DefinesQueriesAndRemovesNamesInEitherCase) {
  MachineRootScope root;
  std::string target;
  EXPECT_FALSE(QueryDosDevice("E:"));
  ASSERT_EQ(DefineDosDevice("E:", "\\Device\\Cofferix\\Disk_E"), 0u);
  ASSERT_TRUE(QueryDosDevice("e:", &target));
  EXPECT_EQ(target, "\\Device\\Cofferix\\Disk_E");
  char link[256] = {};
  // The link is read under the lower-case name. readlink does not add a terminating zero, so the
  // zero-filled buffer is read with one byte spare.
  ASSERT_GT(::readlink(JoinPath(DosDevicesFolder(), "e:").c_str(), link, sizeof link - 1), 0);
  EXPECT_STREQ(link, "\\Device\\Cofferix\\Disk_E");

  ASSERT_EQ(DefineDosDevice("e:", "\\Device\\Cofferix\\Disk_e"), 0u);
  ASSERT_TRUE(QueryDosDevice("E:", &target));
  EXPECT_EQ(target, "\\Device\\Cofferix\\Disk_e");

  EXPECT_EQ(RemoveDosDevice("E:"), 0u);
  EXPECT_FALSE(QueryDosDevice("e:"));
  // Removing a name that is already gone reports ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(RemoveDosDevice("E:"), ERROR_FILE_NOT_FOUND);
  // Each of these names is refused with ERROR_INVALID_PARAMETER and is never found by a query.
  for (const char* bad : {"", "/:", ".."}) {
    EXPECT_FALSE(QueryDosDevice(bad)) << bad;
    EXPECT_EQ(DefineDosDevice(bad, "\\Device\\X"), ERROR_INVALID_PARAMETER) << bad;
  }
}

TEST(WindowMessage, PostedMessageArrivesAndMissingEndpointIsIgnored) {
  MachineRootScope root;
  // Posting to a handle with no endpoint returns false rather than failing the caller.
  EXPECT_FALSE(PostWindowMessage(0x1234, {1034, 'E', 0}));
  WindowMessageEndpoint endpoint;
  ASSERT_EQ(endpoint.Open(0x1234), 0u);
  // The endpoint path is the handle as eight hex digits under run/hwnd: 0x1234 becomes 00001234.
  EXPECT_EQ(WindowEndpointPath(0x1234), MachinePath("run/hwnd/00001234"));
  EXPECT_TRUE(PostWindowMessage(0x1234, {1035, 42, 0x1122334455667788ull}));
  WindowMessage message;
  ASSERT_TRUE(endpoint.Receive(&message, 5000));
  EXPECT_EQ(message.message, 1035u);
  EXPECT_EQ(message.wParam, 42u);
  EXPECT_EQ(message.lParam, 0x1122334455667788ull);
  // A zero timeout returns at once, with false, when nothing is queued.
  EXPECT_FALSE(endpoint.Receive(&message, 0));
  EXPECT_FALSE(PostWindowMessage(0, {1034, 'E', 0}));
}

TEST(Volume, DismountDetachesAFileSystemThatIsStillInUse) {
  MachineRootScope root;
  Volume volume;
  // '1' is no drive letter, so ERROR_INVALID_NAME. A lower-case 'e' opens the upper-case folder
  // drives/E.
  EXPECT_EQ(volume.Open(u'1'), ERROR_INVALID_NAME);
  ASSERT_EQ(volume.Open(u'e'), 0u);
  EXPECT_EQ(volume.root(), MachinePath("drives/E"));
  EXPECT_EQ(volume.Lock(), 0u) << "nothing mounted: nothing to flush";
  EXPECT_EQ(volume.Dismount(), 0u);

  if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system on the drive root needs root";
  ASSERT_EQ(CreateDirectories(volume.root()), 0u);
  if (::mount("quillet-test", volume.root().c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "this machine does not let the test mount tmpfs";
  ASSERT_TRUE(IsMountPoint(volume.root()));
  // The descriptor kept open makes the file system busy. Dismount must still succeed while it is
  // held.
  const int busy = ::open((volume.root() + "/held-open").c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(busy, 0);
  EXPECT_EQ(volume.Lock(), 0u);
  EXPECT_EQ(volume.Dismount(), 0u);
  EXPECT_FALSE(IsMountPoint(volume.root()));
  EXPECT_EQ(::write(busy, "x", 1), 1) << "the program that held it keeps its open file";
  ::close(busy);
}

// Sets up a root-owned private folder with mode 0700 that the requester cannot write to, and an
// open folder with mode 0777 that anyone can. The temporary folder itself gets mode 0755 so other
// users can reach both.
class ImpersonationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "taking on another user's identity needs root";
    ASSERT_EQ(::mkdir((dir_ / "private").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir_ / "open").c_str(), 0777), 0);
    // mkdir's mode is reduced by the umask, so chmod sets 0777 outright.
    ASSERT_EQ(::chmod((dir_ / "open").c_str(), 0777), 0);
    ::chmod(dir_.path().c_str(), 0755);
  }
  // errno of creating the file, 0 on success.
  static int Create(const std::string& path) {
    // O_EXCL makes each call create a new file, so a name that already exists fails instead of
    // passing.
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
  }
  static uid_t Owner(const std::string& path) {
    struct stat st {};
    // A failed stat yields uid_t(-1), which matches neither nobody nor root in the checks.
    return ::stat(path.c_str(), &st) == 0 ? st.st_uid : uid_t(-1);
  }
  test::TempDir dir_;
};

TEST_F(ImpersonationTest, TakesOnTheRequestersUserForThisThreadOnly) {
  const UserIdentity requester{test::kNobody, test::kNogroup, {}};

  // A thread inherits its creator's identity, so the bystander starts before the impersonation.
  std::promise<void> go;
  // The bystander thread is started before Begin. It waits on the promise and creates its file
  // only after the impersonation is in force.
  std::future<int> bystander = std::async(std::launch::async, [&] {
    go.get_future().wait();
    return Create(dir_ / "private/service");
  });
  Impersonation impersonation;
  ASSERT_EQ(impersonation.Begin(requester), 0u);
  EXPECT_EQ(ThreadFileIdentity(), requester);
  // The private folder is root's with mode 0700, so nobody gets EACCES.
  EXPECT_EQ(Create(dir_ / "private/denied"), EACCES);
  EXPECT_EQ(Create(dir_ / "open/mine"), 0);
  // A file made while impersonating belongs to the requester.
  EXPECT_EQ(Owner(dir_ / "open/mine"), test::kNobody);
  go.set_value();
  EXPECT_EQ(bystander.get(), 0) << "other threads keep the service's identity";
  {
    // Inside this block the thread acts as the service again. When the block ends, the requester's
    // identity returns, as the EACCES after it shows.
    ServiceIdentityScope service;
    EXPECT_EQ(Create(dir_ / "private/own-file"), 0);
  }
  EXPECT_EQ(Create(dir_ / "private/denied-again"), EACCES);
  // After Revert the thread is root again, and new files are owned by uid 0.
  impersonation.Revert();
  EXPECT_EQ(Create(dir_ / "private/after"), 0);
  EXPECT_EQ(Owner(dir_ / "private/after"), 0u);
  EXPECT_TRUE(ThreadFileIdentity().IsRoot());
}

TEST_F(ImpersonationTest, SupplementaryGroupsOpenWhatTheyShare) {
  // A folder only a group may enter: the requester gets in through that group alone.
  const std::string shared = dir_ / "shared";
  // Mode 0770 with group kTeam lets in only root and members of kTeam.
  ASSERT_EQ(::mkdir(shared.c_str(), 0770), 0);
  constexpr gid_t kTeam = 4242;  // a group no account has
  ASSERT_EQ(::chown(shared.c_str(), 0, kTeam), 0);
  // chmod repeats the mode so the umask cannot narrow it.
  ASSERT_EQ(::chmod(shared.c_str(), 0770), 0);
  {
    // The block ends this impersonation before the one with the group begins.
    Impersonation without;
    ASSERT_EQ(without.Begin(UserIdentity{test::kNobody, test::kNogroup, {}}), 0u);
    EXPECT_EQ(Create(shared + "/a"), EACCES);
  }
  Impersonation with;
  ASSERT_EQ(with.Begin(UserIdentity{test::kNobody, test::kNogroup, {kTeam}}), 0u);
  EXPECT_EQ(Create(shared + "/b"), 0);
}

}  // namespace
}  // namespace quillet::platform
