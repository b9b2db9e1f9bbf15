// The cxservice program under the service control manager stand-in, with the test playing the
// driver on the communication socket.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/byte_order.h"
#include "common/requester_record.h"
#include "common/driver_protocol.h"
#include "common/status.h"
#include "common/text.h"
#include "platform/comm_device.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/scm.h"
#include "service/channel/request_records.h"
#include "tests/channel/seqpacket_driver.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

using namespace platform;
// One time-out for accepting, for waiting on service states and for replies.
constexpr uint32_t kWaitMs = 20000;
constexpr char kName[] = "CxService";

// Each test gets its own machine root, a program folder holding the cxservice link, and an empty
// images folder. The service is registered with that folder's cxservice as its program, and the
// test acts as its driver.
class ServiceHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QUILLET_PROGRAM_DIR", programs_.path().c_str(), 1);
    ASSERT_EQ(::symlink((test::BinDir() + "/cxservice").c_str(), (programs_ / "cxservice").c_str()), 0);
    // The run folder under the machine root is created before the test listens or starts the
    // service.
    ASSERT_EQ(CreateDirectories(MachinePath("run")), 0u);
    ASSERT_EQ(CreateService(kName, "Quillet vault service", SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                            SERVICE_ERROR_NORMAL, programs_ / "cxservice"),
              0u);
  }
  // The wait's result is ignored. Teardown only gives a still-running service up to kWaitMs to
  // reach STOPPED.
  void TearDown() override {
    ServiceStatus status;
    if (QueryServiceStatus(kName, &status) == 0 && status.currentState != SERVICE_STOPPED) {
      driver_.Disconnect();  // a fetch that fails ends the service
      WaitForServiceState(kName, SERVICE_STOPPED, kWaitMs, &status);
    }
    ::unsetenv("QUILLET_PROGRAM_DIR");
  }

  // Links the three cipher plugins beside cxservice. Tests that skip this see the start end with
  // code 2.
  void AddMethods() {
    for (const char* plugin : {"CxAes.so", "CxBlowfish.so", "CxTripleDes.so"})
      ASSERT_EQ(::symlink((test::BinDir() + "/" + plugin).c_str(), (programs_ / plugin).c_str()), 0);
  }
  // Starts the service and takes its connection; the service reads RUNNING afterwards.
  void StartAttached() {
    // The listener must exist before StartService so the service finds it. Stopping it after
    // Accept turns away any later connection.
    ASSERT_TRUE(driver_.Listen(CommDevicePath()));
    ASSERT_EQ(StartService(kName), 0u);
    ASSERT_TRUE(driver_.Accept(kWaitMs));
    driver_.StopListening();
    ServiceStatus status;
    ASSERT_EQ(WaitForServiceState(kName, SERVICE_RUNNING, kWaitMs, &status), 0u);
  }
  ServiceStatus StoppedStatus() {
    ServiceStatus status;
    // On a time-out the failure message carries the service's log.
    EXPECT_EQ(WaitForServiceState(kName, SERVICE_STOPPED, kWaitMs, &status), 0u)
        << test::ReadFileText(MachinePath("log/CxService.log"));
    return status;
  }
  // Returns 0xFFFFFFFF when no matching reply arrives within WaitReply's default wait. The data is
  // copied only when a vector is given.
  Status Call(uint32_t code, const std::vector<uint8_t>& body, std::vector<uint8_t>* data = nullptr) {
    test::SeqpacketDriver::Reply reply;
    const uint32_t id = driver_.SendRequest(code, body);
    if (!driver_.WaitReply(id, &reply)) return 0xFFFFFFFF;
    if (data) *data = reply.data;
    return reply.status;
  }

  test::MachineRootScope root_;
  test::TempDir programs_;
  test::TempDir images_;
  test::SeqpacketDriver driver_;
};

TEST_F(ServiceHostTest, WithoutCipherMethodsTheStartEndsWithCode2) {
  ASSERT_TRUE(driver_.Listen(CommDevicePath()));
  ASSERT_EQ(StartService(kName), 0u);
  const ServiceStatus status = StoppedStatus();
  EXPECT_EQ(status.win32ExitCode, ERROR_SERVICE_SPECIFIC_ERROR);
  EXPECT_EQ(status.serviceSpecificExitCode, 2u);
}

// Another client connects and is accepted first, and listening stops, so the started service has
// no socket to reach and ends with code 1.
TEST_F(ServiceHostTest, WithTheDeviceHeldByAnotherProcessTheStartEndsWithCode1) {
  AddMethods();
  ASSERT_TRUE(driver_.Listen(CommDevicePath()));
  CommDeviceClient other;
  ASSERT_EQ(other.Open(), 0u);
  ASSERT_TRUE(driver_.Accept());
  driver_.StopListening();
  ASSERT_EQ(StartService(kName), 0u);
  const ServiceStatus status = StoppedStatus();
  EXPECT_EQ(status.win32ExitCode, ERROR_SERVICE_SPECIFIC_ERROR);
  EXPECT_EQ(status.serviceSpecificExitCode, 1u);
}

// A vault of 4 * 1048576 bytes with method 0 and a 16-byte key is created and stays mounted at Q:,
// so the first stop is turned down.
TEST_F(ServiceHostTest, StopIsRefusedWhileAVaultIsMountedAndTakenOnceNoneIs) {
  AddMethods();
  StartAttached();

  std::vector<uint8_t> master(kPasswordField);
  StorePasswordField(master.data(), "master-password");
  ASSERT_EQ(Call(RequestCreatePasswordDb, master), STATUS_SUCCESS);
  CreateVaultBody create;
  create.letter = u'Q';
  create.imagePath = Utf8ToUtf16(images_ / "v.cfx");
  create.volumeSize = 4 * 1048576;
  create.methodIndex = 0;
  create.keyLength = 16;
  create.processId = uint32_t(::getpid());
  create.masterPassword = "master-password";
  create.vaultPassword = "vault-password";
  std::vector<uint8_t> body(CreateVaultBody::kSize);
  create.Store(body.data());
  ASSERT_EQ(Call(RequestCreateVault, body), STATUS_SUCCESS);

  ServiceStatus status;
  // While the vault is mounted, the stop leaves the state RUNNING and sends the driver no shutdown
  // packet.
  ASSERT_EQ(ControlService(kName, SERVICE_CONTROL_STOP, &status), 0u);
  EXPECT_EQ(status.currentState, SERVICE_RUNNING) << "a vault is mounted";
  ASSERT_EQ(QueryServiceStatus(kName, &status), 0u);
  EXPECT_EQ(status.currentState, SERVICE_RUNNING);
  EXPECT_EQ(driver_.shutdowns(), 0);

  std::vector<uint8_t> letter(2);
  StoreLe16(letter.data(), u'Q');
  ASSERT_EQ(Call(RequestUnmountVault, letter), STATUS_SUCCESS);
  // With Q: unmounted, the second stop goes ahead and starts the channel shutdown.
  ASSERT_EQ(ControlService(kName, SERVICE_CONTROL_STOP, &status), 0u);
  // The service asks the driver to shut the channel down; the driver then stops sending.
  std::vector<uint8_t> packet;
  ASSERT_TRUE(driver_.ReceivePacket(&packet));
  ASSERT_EQ(packet.size(), 4u);
  EXPECT_EQ(LoadLe32(packet.data()), kChannelPacketShutdown);
  driver_.EndRequests();
  status = StoppedStatus();
  EXPECT_EQ(status.win32ExitCode, 0u);
  EXPECT_EQ(status.serviceSpecificExitCode, 0u);
}

TEST_F(ServiceHostTest, AMalformedRequestAbortsAndStopsTheService) {
  AddMethods();
  StartAttached();
  // Built like SendRequest's header, but with RequestId 7 and code 13, which is no request. It
  // announces a 4-byte body.
  std::vector<uint8_t> header(12);
  StoreLe32(header.data(), 7);
  StoreLe32(header.data() + 4, 13);  // no such request
  StoreLe32(header.data() + 8, 4);
  const std::vector<uint8_t> requester = StoreRequesterRecord({});
  header.insert(header.end(), requester.begin(), requester.end());
  ASSERT_TRUE(driver_.SendPacket(header));
  ASSERT_TRUE(driver_.SendPacket(std::vector<uint8_t>(4)));
  std::vector<uint8_t> packet;
  ASSERT_TRUE(driver_.ReceivePacket(&packet));
  // The only packet that arrives is 4 bytes long, the abort. No reply for RequestId 7 comes before
  // it.
  ASSERT_EQ(packet.size(), 4u) << "no reply, only the abort";
  EXPECT_EQ(LoadLe32(packet.data()), kChannelPacketAbort);
  const ServiceStatus status = StoppedStatus();
  EXPECT_EQ(status.win32ExitCode, 0u);
}

}  // namespace
}  // namespace quillet
