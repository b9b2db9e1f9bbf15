// A running Quillet system for tests: the real driver stand-in (cxdiskd) and service (cxservice)
// with the cipher plug-ins, started through the service control manager in a machine root and a
// program folder of the test's own. Whatever the test did or failed to do, Stop() (and the
// destructor) locks every drive, stops both, ends any process of theirs that is left by its id,
// and takes down leftover mounts, so nothing outlives the test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/temp_dir.h"

namespace quillet::test {

class RunningSystem {
 public:
  // Empty when the real system can run here; otherwise why not (root, /dev/fuse, loop devices).
  static std::string WhyNotHere();

  // Makes the machine root and the program folder (links to build/bin's programs, plug-ins and
  // resource modules) and points QUILLET_PROGRAM_DIR at it. Starts nothing.
  RunningSystem();
  ~RunningSystem();
  RunningSystem(const RunningSystem&) = delete;
  RunningSystem& operator=(const RunningSystem&) = delete;

  // Registers and starts the driver and the service as the desktop program does; false with the
  // program's message (and the logs) in `message`.
  bool Start(std::string* message = nullptr);
  void Stop();

  const std::string& root() const { return root_.root(); }
  const std::string& programDir() const { return programs_.path(); }
  // The driver's and the service's logs, for failure messages.
  std::string Logs() const;

 private:
  MachineRootScope root_;
  TempDir programs_;
  std::string savedProgramDir_;
  bool hadProgramDir_ = false;
};

// Cases that need the real driver and service: skipped with the reason where they cannot run,
// the system started before each case and stopped after it. A fixture that adds to SetUp calls
// this one first and returns when it skipped or failed.
class RunningSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = RunningSystem::WhyNotHere(); !why.empty()) GTEST_SKIP() << why;
    system_ = std::make_unique<RunningSystem>();
    std::string message;
    ASSERT_TRUE(system_->Start(&message)) << message;
  }
  void TearDown() override { system_.reset(); }
  bool Ready() const { return !IsSkipped() && !HasFatalFailure(); }

  std::unique_ptr<RunningSystem> system_;
};

}  // namespace quillet::test
