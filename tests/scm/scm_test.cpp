/*
 * Exercises the service-control layer end to end. Each test registers services under the root that
 * test::MachineRootScope provides, then starts, controls, queries and deletes them, and checks
 * states, exit codes, log files and registry keys. Most services run the program named by
 * SCM_TEST_SERVICE, whose flags make it refuse stop, fail, die or start slowly. The fixture
 * records every registered name so TearDown can kill any process still left. WaitFor and LogShows
 * poll with bounds because services report on their own time, and ScopedVariable sets
 * QUILLET_PROGRAM_DIR for one test and restores it afterwards.
 */
#include "platform/error.h"
#include "platform/scm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "tests/support/temp_dir.h"

namespace quillet::platform {
namespace {

// Path of the test service program, fixed at build time; Image puts it in double quotes ahead of
// any arguments.
const std::string kService = SCM_TEST_SERVICE;
// Upper bound for each wait on a service state.
constexpr uint32_t kWaitMs = 20000;

class ScopedVariable {
 public:
  // Remembers whether the variable existed, so the destructor can tell an empty old value from no
  // value at all.
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, hadOld_ = true;
    ::setenv(name, value.c_str(), 1);
  }
  // Restores the earlier value, or removes the variable if there was none before.
  ~ScopedVariable() {
    if (hadOld_) ::setenv(name_, old_.c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool hadOld_ = false;
};

// Services write their log lines on their own time; wait (bounded) for `count` of them.
bool LogShows(const std::string& path, const std::string& line, int count = 1) {
  // 2000 tries 10 ms apart bound the wait at about 20 seconds plus read time, in line with
  // kWaitMs.
  for (int attempt = 0; attempt < 2000; ++attempt) {
    const std::string text = test::ReadFileText(path);
    int seen = 0;
    // The search restarts one past each hit, so overlapping occurrences count too; "stop refused"
    // logged twice gives seen 2.
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++seen;
    if (seen >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class ScmTest : public ::testing::Test {
 protected:
  // Uses kill -9 rather than a stop control, because a service may refuse stop or never reach
  // running.
  void TearDown() override {
    // No service may outlive its test, whatever the test left it doing.
    for (const auto& name : names_) {
      ServiceStatus status;
      // A processId of 0 means no process is left, as the stopped-state checks below show.
      if (QueryServiceStatus(name, &status) == 0 && status.processId != 0) {
        test::RunCommand("kill -9 " + std::to_string(status.processId));
      }
    }
  }

  // Image("--die") gives the quoted service path, a blank, then --die; with no arguments no
  // trailing blank is added.
  static std::string Image(const std::string& arguments = "") {
    return "\"" + kService + "\"" + (arguments.empty() ? "" : " " + arguments);
  }

  // The name is recorded before creation so TearDown covers it even if creation fails; ASSERT in a
  // void helper ends only this helper, not the test.
  void Register(const std::string& name, const std::string& binaryPath,
                uint32_t type = SERVICE_WIN32_OWN_PROCESS, uint32_t start = SERVICE_DEMAND_START) {
    names_.push_back(name);
    ASSERT_EQ(CreateService(name, name + " display", type, start, SERVICE_ERROR_NORMAL, binaryPath),
              0u);
  }

  // Uses EXPECT, so a failed query still returns the default-constructed status and the test goes
  // on.
  static ServiceStatus Status(const std::string& name) {
    ServiceStatus status;
    EXPECT_EQ(QueryServiceStatus(name, &status), 0u);
    return status;
  }

  // Returns whatever status the wait filled in, whether or not the state was reached in time.
  static ServiceStatus WaitFor(const std::string& name, uint32_t state) {
    ServiceStatus status;
    EXPECT_EQ(WaitForServiceState(name, state, kWaitMs, &status), 0u) << "state " << state;
    return status;
  }

  // The state file and logs the tests read live under root_.root().
  test::MachineRootScope root_;
  std::vector<std::string> names_;
};

TEST_F(ScmTest, StartRunStopReportsEachState) {
  // A relative program is taken from the program folder.
  ScopedVariable programDir("QUILLET_PROGRAM_DIR", ParentPath(kService));
  Register("Alpha", "scm_test_service");
  ServiceConfig config;
  // Looked up in lower case: names match without regard to case, as the later "ALPHA" start also
  // shows.
  ASSERT_EQ(QueryServiceConfig("alpha", &config), 0u);
  EXPECT_EQ(config.serviceType, SERVICE_WIN32_OWN_PROCESS);
  EXPECT_EQ(config.startType, SERVICE_DEMAND_START);
  // The stored path stays relative; only the start resolves it against QUILLET_PROGRAM_DIR, as the
  // log line checked below shows.
  EXPECT_EQ(config.binaryPath, "scm_test_service");
  EXPECT_EQ(config.displayName, "Alpha display");
  EXPECT_FALSE(config.markedForDelete);

  ServiceStatus status = Status("Alpha");
  EXPECT_EQ(status.currentState, SERVICE_STOPPED);
  EXPECT_EQ(status.win32ExitCode, ERROR_SERVICE_NEVER_STARTED);

  ASSERT_EQ(StartService("Alpha"), 0u);
  // Right after StartService the service may still be start-pending, so only "not stopped" is
  // required.
  EXPECT_NE(Status("Alpha").currentState, SERVICE_STOPPED);
  EXPECT_EQ(StartService("ALPHA"), ERROR_SERVICE_ALREADY_RUNNING);
  status = WaitFor("Alpha", SERVICE_RUNNING);
  EXPECT_NE(status.processId, 0u);
  EXPECT_EQ(status.controlsAccepted, SERVICE_ACCEPT_STOP);
  EXPECT_TRUE(FileExists(root_.root() + "/machine/run/scm/Alpha.state"));

  ASSERT_EQ(ControlService("Alpha", SERVICE_CONTROL_STOP, &status), 0u);
  // The stop may still be pending when the control returns, so either state passes.
  EXPECT_TRUE(status.currentState == SERVICE_STOP_PENDING ||
              status.currentState == SERVICE_STOPPED);
  status = WaitFor("Alpha", SERVICE_STOPPED);
  EXPECT_EQ(status.win32ExitCode, 0u);
  EXPECT_EQ(status.processId, 0u);
  EXPECT_EQ(ControlService("Alpha", SERVICE_CONTROL_STOP, &status), ERROR_SERVICE_NOT_ACTIVE);

  const std::string log = test::ReadFileText(root_.root() + "/machine/log/Alpha.log");
  EXPECT_NE(log.find("started as " + ParentPath(kService) + "/scm_test_service"),
            std::string::npos)
      << log;

  // It starts again after a stop.
  ASSERT_EQ(StartService("Alpha"), 0u);
  WaitFor("Alpha", SERVICE_RUNNING);
  ASSERT_EQ(ControlService("Alpha", SERVICE_CONTROL_STOP, &status), 0u);
  WaitFor("Alpha", SERVICE_STOPPED);
}

TEST_F(ScmTest, UnquotedProgramPathWithBlanksRuns) {
  test::TempDir programs;
  // A symlink inside a folder whose name holds a blank, registered without quotes, still has to
  // run.
  const std::string program = programs / "program files/service";
  ASSERT_EQ(test::RunCommand("mkdir '" + programs / "program files" + "' && ln -s '" + kService +
                             "' '" + program + "'"),
            0);
  Register("Spaced", program);
  ASSERT_EQ(StartService("Spaced"), 0u);
  WaitFor("Spaced", SERVICE_RUNNING);
  ServiceStatus status;
  ASSERT_EQ(ControlService("Spaced", SERVICE_CONTROL_STOP, &status), 0u);
  WaitFor("Spaced", SERVICE_STOPPED);
}

TEST_F(ScmTest, RefusedStopLeavesServiceRunning) {
  // The service started with --refuse-stop naming this file refuses to stop while the file exists;
  // deleting it further down lets the last stop go through.
  const std::string refuse = root_.root() + "/vault-mounted";
  test::WriteFileText(refuse, "");
  Register("Keeper", Image("--refuse-stop \"" + refuse + "\""));
  ASSERT_EQ(StartService("Keeper"), 0u);
  WaitFor("Keeper", SERVICE_RUNNING);

  ServiceStatus status;
  ASSERT_EQ(ControlService("Keeper", SERVICE_CONTROL_STOP, &status), 0u);
  // A refused stop still returns success from ControlService; the status it hands back shows the
  // service running.
  EXPECT_EQ(status.currentState, SERVICE_RUNNING);
  EXPECT_EQ(Status("Keeper").currentState, SERVICE_RUNNING);
  // The same refusal for a stop that arrives as SIGTERM.
  test::RunCommand("kill -TERM " + std::to_string(status.processId));
  // Two refusals are expected in the log: the stop control above and this SIGTERM.
  ASSERT_TRUE(LogShows(root_.root() + "/machine/log/Keeper.log", "stop refused", 2));
  ASSERT_EQ(ControlService("Keeper", SERVICE_CONTROL_INTERROGATE, &status), 0u);
  EXPECT_EQ(status.currentState, SERVICE_RUNNING);

  DeleteFile(refuse);
  ASSERT_EQ(ControlService("Keeper", SERVICE_CONTROL_STOP, &status), 0u);
  EXPECT_EQ(WaitFor("Keeper", SERVICE_STOPPED).win32ExitCode, 0u);
}

TEST_F(ScmTest, FailedStartReportsServiceSpecificCode) {
  // The flags make the service end while starting; waiting for running then fails, and the status
  // carries a service-specific code of 2.
  Register("Failing", Image("--fail 1066 2"));
  ASSERT_EQ(StartService("Failing"), 0u);
  ServiceStatus status;
  EXPECT_EQ(WaitForServiceState("Failing", SERVICE_RUNNING, kWaitMs, &status),
            ERROR_SERVICE_NOT_ACTIVE);
  EXPECT_EQ(status.currentState, SERVICE_STOPPED);
  EXPECT_EQ(status.win32ExitCode, ERROR_SERVICE_SPECIFIC_ERROR);
  EXPECT_EQ(status.serviceSpecificExitCode, 2u);
}

TEST_F(ScmTest, ServiceThatEndsWithoutReportingReadsStopped) {
  struct Case {
    const char* name;
    std::string image;
    uint32_t startResult;
  };
  // A service that dies after running lets StartService succeed, while a program that never
  // connects a dispatcher makes StartService itself fail; both end stopped with
  // ERROR_PROCESS_ABORTED.
  const Case cases[] = {
      // Dies once running, without reporting.
      {"Dying", Image("--die"), 0},
      // Never connects a dispatcher at all.
      {"Plain", "/bin/true", ERROR_PROCESS_ABORTED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Register(c.name, c.image);
    EXPECT_EQ(StartService(c.name), c.startResult);
    const ServiceStatus status = WaitFor(c.name, SERVICE_STOPPED);
    EXPECT_EQ(status.win32ExitCode, ERROR_PROCESS_ABORTED);
    EXPECT_EQ(status.processId, 0u);
  }
}

TEST_F(ScmTest, DeleteWhileRunningMarksAndTheRegistrationGoesAfterStop) {
  Register("Doomed", Image());
  ASSERT_EQ(StartService("Doomed"), 0u);
  WaitFor("Doomed", SERVICE_RUNNING);

  ASSERT_EQ(DeleteService("Doomed"), 0u);
  // A service marked for delete can still be opened and queried until it stops.
  EXPECT_EQ(OpenService("Doomed"), 0u);
  ServiceConfig config;
  ASSERT_EQ(QueryServiceConfig("Doomed", &config), 0u);
  EXPECT_TRUE(config.markedForDelete);
  EXPECT_EQ(DeleteService("Doomed"), ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_EQ(CreateService("Doomed", "", SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                          SERVICE_ERROR_NORMAL, Image()),
            ERROR_SERVICE_MARKED_FOR_DELETE);
  // Marking for delete does not stop a running service.
  EXPECT_EQ(Status("Doomed").currentState, SERVICE_RUNNING);

  ServiceStatus status;
  ASSERT_EQ(ControlService("Doomed", SERVICE_CONTROL_STOP, &status), 0u);
  ASSERT_EQ(WaitForServiceState("Doomed", SERVICE_STOPPED, kWaitMs, &status), 0u);
  // Once stopped, the marked service is gone from both the service list and its registry key under
  // Services.
  EXPECT_EQ(OpenService("Doomed"), ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(RegistryKey(Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Doomed").Open(),
            ERROR_FILE_NOT_FOUND);

  // A stopped service's registration goes at once, and the name is free again.
  Register("Doomed", Image());
  ASSERT_EQ(DeleteService("Doomed"), 0u);
  EXPECT_EQ(OpenService("Doomed"), ERROR_SERVICE_DOES_NOT_EXIST);
  Register("Doomed", Image());
  // Registering again after a delete starts fresh, reported as never started.
  EXPECT_EQ(Status("Doomed").win32ExitCode, ERROR_SERVICE_NEVER_STARTED);
}

TEST_F(ScmTest, CallsOnMissingOrBadServicesFail) {
  ServiceStatus status;
  ServiceConfig config;
  EXPECT_EQ(OpenService("Nobody"), ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(QueryServiceStatus("Nobody", &status), ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(QueryServiceConfig("Nobody", &config), ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(StartService("Nobody"), ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(ControlService("Nobody", SERVICE_CONTROL_STOP, &status), ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(DeleteService("Nobody"), ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(WaitForServiceState("Nobody", SERVICE_RUNNING, 100, &status),
            ERROR_SERVICE_DOES_NOT_EXIST);

  auto create = [](const std::string& name, uint32_t type, uint32_t start, std::string path) {
    return CreateService(name, "", type, start, SERVICE_ERROR_NORMAL, path);
  };
  // Names holding a slash, or equal to "..", are refused as invalid.
  EXPECT_EQ(create("a/b", SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, "/bin/true"),
            ERROR_INVALID_NAME);
  EXPECT_EQ(create("..", SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, "/bin/true"),
            ERROR_INVALID_NAME);
  // An unknown service type, a system start for an own-process service, and an empty program path
  // are each refused as invalid parameters.
  EXPECT_EQ(create("Bad", 0x40, SERVICE_DEMAND_START, "/bin/true"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(create("Bad", SERVICE_WIN32_OWN_PROCESS, SERVICE_SYSTEM_START, "/bin/true"),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(create("Bad", SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, ""),
            ERROR_INVALID_PARAMETER);

  Register("Twice", "/bin/true");
  // The duplicate check ignores case.
  EXPECT_EQ(create("TWICE", SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, "/bin/true"),
            ERROR_SERVICE_EXISTS);

  const std::string notProgram = root_.root() + "/not-a-program";
  test::WriteFileText(notProgram, "plain text");
  struct StartCase {
    const char* name;
    std::string image;
    uint32_t start;
    uint32_t expected;
  };
  // Each start error follows from the image or start type, and each case leaves its service
  // stopped.
  const StartCase starts[] = {
      {"Missing", root_.root() + "/no-program", SERVICE_DEMAND_START, ERROR_FILE_NOT_FOUND},
      {"MissingFolder", "/nonexistent/program", SERVICE_DEMAND_START, ERROR_PATH_NOT_FOUND},
      {"NotExecutable", notProgram, SERVICE_DEMAND_START, ERROR_ACCESS_DENIED},
      {"Disabled", Image(), SERVICE_DISABLED, ERROR_SERVICE_DISABLED},
  };
  for (const auto& c : starts) {
    SCOPED_TRACE(c.name);
    Register(c.name, c.image, SERVICE_WIN32_OWN_PROCESS, c.start);
    EXPECT_EQ(StartService(c.name), c.expected);
    EXPECT_EQ(Status(c.name).currentState, SERVICE_STOPPED);
  }
}

TEST_F(ScmTest, DriverRegistrationRunsTheDriverStandInFromTheProgramFolder) {
  test::TempDir programs;
  ASSERT_EQ(test::RunCommand("ln -s '" + kService + "' '" + programs / "cxdiskd" + "'"), 0);
  ScopedVariable programDir("QUILLET_PROGRAM_DIR", programs.path());
  // This Windows-style driver path is not run as given; the start runs cxdiskd from
  // QUILLET_PROGRAM_DIR, as the log line checked below shows.
  Register("CxDiskDriver", "%SystemRoot%\\system32\\drivers\\CxDiskDriver.sys",
           SERVICE_FILE_SYSTEM_DRIVER, SERVICE_SYSTEM_START);

  // A driver's start returns once it is up, and its stop once it has gone.
  ASSERT_EQ(StartService("CxDiskDriver"), 0u);
  ServiceStatus status = Status("CxDiskDriver");
  EXPECT_EQ(status.currentState, SERVICE_RUNNING);
  const std::string log = test::ReadFileText(root_.root() + "/machine/log/CxDiskDriver.log");
  EXPECT_NE(log.find("started as " + programs / "cxdiskd"), std::string::npos) << log;

  ASSERT_EQ(ControlService("CxDiskDriver", SERVICE_CONTROL_STOP, &status), 0u);
  // The stop likewise returns with the driver already stopped, so no WaitFor is needed.
  EXPECT_EQ(status.currentState, SERVICE_STOPPED);
}

TEST_F(ScmTest, SigtermStopsTheServiceEvenWhileItStarts) {
  // The slow start keeps the service start-pending while the checks below run.
  Register("Slow", Image("--slow-start 1500"));
  ASSERT_EQ(StartService("Slow"), 0u);
  const ServiceStatus starting = Status("Slow");
  ASSERT_EQ(starting.currentState, SERVICE_START_PENDING);
  ASSERT_NE(starting.processId, 0u);
  ServiceStatus status;
  // A start-pending service accepts no stop control, so only SIGTERM can end it here.
  EXPECT_EQ(ControlService("Slow", SERVICE_CONTROL_STOP, &status),
            ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  test::RunCommand("kill -TERM " + std::to_string(starting.processId));
  status = WaitFor("Slow", SERVICE_STOPPED);
  EXPECT_EQ(status.win32ExitCode, 0u);
  // The dispatcher returning 0 shows the service ended through its own shutdown rather than being
  // killed.
  EXPECT_TRUE(LogShows(root_.root() + "/machine/log/Slow.log", "dispatcher returned 0"));
}

TEST_F(ScmTest, ReportsToSystemdWhenItSupervisesTheService) {
  const std::string socket = root_.root() + "/notify";
  std::string output;
  // A Python helper stands in for systemd's notify socket at this path, runs the service and
  // writes what it received, with the exit status, to output.
  ASSERT_EQ(test::RunCommand("/usr/bin/python3 '" SCM_NOTIFY_RECEIVER "' '" + socket + "' '" +
                                 kService + "'",
                             &output),
            0);
  const size_t ready = output.find("READY=1");
  const size_t stopping = output.find("STOPPING=1");
  ASSERT_NE(ready, std::string::npos) << output;
  ASSERT_NE(stopping, std::string::npos) << output;
  // READY must be reported before STOPPING.
  EXPECT_LT(ready, stopping);
  EXPECT_NE(output.find("STATUS=Running"), std::string::npos) << output;
  EXPECT_NE(output.find("STATUS=Stopped"), std::string::npos) << output;
  EXPECT_NE(output.find("exit 0"), std::string::npos) << output;
}

}  // namespace
}  // namespace quillet::platform
