/*
 * Runs the cofferpurge program against registered CxDiskDriver and CxService entries and checks
 * what the service manager holds afterwards. SetUp points QUILLET_PROGRAM_DIR at a temporary
 * folder and links the test service program there as cxdiskd, so the driver registration starts a
 * real process; TearDown kills any process still running under either name. Each test registers
 * both through CreateService, starts them with StartAndWait, runs the purge, then reads service
 * states and the services' logs, whose stop times give the order in which the two stopped.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/scm.h"
#include "tests/support/temp_dir.h"

namespace quillet::platform {
namespace {

// Path of the test service program, fixed when the test is built.
const std::string kService = SCM_TEST_SERVICE;
constexpr uint32_t kWaitMs = 20000;

// The moment (monotonic nanoseconds) the test service logged taking a stop control; 0 if never.
long long StopTime(const std::string& log) {
  const std::string text = test::ReadFileText(log);
  const size_t at = text.find("stop control at ");
  // 16 is the length of "stop control at ", so atoll reads the number just after it; atoll also
  // yields 0 when no digits follow.
  return at == std::string::npos ? 0 : std::atoll(text.c_str() + at + 16);
}

class CofferpurgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QUILLET_PROGRAM_DIR", programs_.path().c_str(), 1);
    // The driver stand-in the driver registration runs.
    ASSERT_EQ(test::RunCommand("ln -s '" + kService + "' '" + programs_ / "cxdiskd" + "'"), 0);
  }

  void TearDown() override {
    // Kills leftover processes so that a failed test does not leave services running into the next
    // one.
    for (const char* name : {"CxDiskDriver", "CxService"}) {
      ServiceStatus status;
      if (QueryServiceStatus(name, &status) == 0 && status.processId != 0) {
        test::RunCommand("kill -9 " + std::to_string(status.processId));
      }
    }
    ::unsetenv("QUILLET_PROGRAM_DIR");
  }

  void RegisterBoth(const std::string& serviceArguments = "") {
    ASSERT_EQ(CreateService("CxDiskDriver", "CxDiskDriver", SERVICE_FILE_SYSTEM_DRIVER,
                            SERVICE_SYSTEM_START, SERVICE_ERROR_IGNORE,
                            "%SystemRoot%\\system32\\drivers\\CxDiskDriver.sys"),
              0u);
    // The quoted program path followed by the arguments forms the command line, which lets a test
    // pass options to the service.
    ASSERT_EQ(CreateService("CxService", "CxService", SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                            SERVICE_ERROR_NORMAL, "\"" + kService + "\" " + serviceArguments),
              0u);
  }

  void StartAndWait(const std::string& name) {
    ServiceStatus status;
    ASSERT_EQ(StartService(name), 0u);
    ASSERT_EQ(WaitForServiceState(name, SERVICE_RUNNING, kWaitMs, &status), 0u);
  }

  // Runs the program as the uninstaller does; it must say nothing and end with 0.
  void RunPurge() {
    std::string output;
    // 2>&1 folds error output into the captured text, so the empty-output check covers stderr as
    // well.
    EXPECT_EQ(test::RunCommand("'" + test::BinDir() + "/cofferpurge' 2>&1", &output), 0);
    EXPECT_EQ(output, "");
  }

  std::string Log(const std::string& name) { return root_.root() + "/machine/log/" + name + ".log"; }

  test::MachineRootScope root_;
  test::TempDir programs_;
};

TEST_F(CofferpurgeTest, WithNothingRegisteredEndsQuietlyWithZero) {
  RunPurge();
  EXPECT_EQ(OpenService("CxDiskDriver"), ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(OpenService("CxService"), ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(CofferpurgeTest, StopsAndRemovesDriverThenService) {
  // Runs twice, once with the driver started and once with it only registered; the purge must
  // handle both.
  for (const bool driverRunning : {true, false}) {
    SCOPED_TRACE(driverRunning ? "driver running" : "driver only registered");
    RegisterBoth();
    if (driverRunning) StartAndWait("CxDiskDriver");
    StartAndWait("CxService");

    RunPurge();
    for (const char* name : {"CxDiskDriver", "CxService"}) {
      ServiceStatus status;
      EXPECT_EQ(WaitForServiceState(name, SERVICE_STOPPED, kWaitMs, &status), 0u) << name;
      EXPECT_EQ(OpenService(name), ERROR_SERVICE_DOES_NOT_EXIST) << name;
    }
    const long long serviceStop = StopTime(Log("CxService"));
    EXPECT_NE(serviceStop, 0);
    if (driverRunning) {
      const long long driverStop = StopTime(Log("CxDiskDriver"));
      EXPECT_NE(driverStop, 0);
      // Both stamps come from a monotonic clock, so a smaller value means the driver stopped
      // first.
      EXPECT_LT(driverStop, serviceStop);
    }
    // The logs are deleted so the second pass reads only its own stop lines.
    DeleteFile(Log("CxService"));
    DeleteFile(Log("CxDiskDriver"));
  }
}

TEST_F(CofferpurgeTest, ServiceThatRefusesToStopStaysRunningUntilItStops) {
  // The service refuses while a vault is mounted; here while this file exists.
  const std::string mounted = root_.root() + "/mounted";
  test::WriteFileText(mounted, "");
  // The service refuses to stop for as long as this file exists.
  RegisterBoth("--refuse-stop \"" + mounted + "\"");
  StartAndWait("CxDiskDriver");
  StartAndWait("CxService");

  RunPurge();
  ServiceStatus status;
  EXPECT_EQ(WaitForServiceState("CxDiskDriver", SERVICE_STOPPED, kWaitMs, &status), 0u);
  EXPECT_EQ(OpenService("CxDiskDriver"), ERROR_SERVICE_DOES_NOT_EXIST);
  ASSERT_EQ(QueryServiceStatus("CxService", &status), 0u);
  EXPECT_EQ(status.currentState, SERVICE_RUNNING);
  ServiceConfig config;
  ASSERT_EQ(QueryServiceConfig("CxService", &config), 0u);
  // The purge marked the service for deletion even though it kept running.
  EXPECT_TRUE(config.markedForDelete);

  // Once it may stop, stopping it takes the registration with it.
  DeleteFile(mounted);
  // With the file gone the stop succeeds, and the registration marked for deletion goes with it.
  ASSERT_EQ(ControlService("CxService", SERVICE_CONTROL_STOP, &status), 0u);
  EXPECT_EQ(WaitForServiceState("CxService", SERVICE_STOPPED, kWaitMs, &status), 0u);
  EXPECT_EQ(OpenService("CxService"), ERROR_SERVICE_DOES_NOT_EXIST);
}

}  // namespace
}  // namespace quillet::platform
