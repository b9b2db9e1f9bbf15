// Waiting a while for SIGTERM or SIGINT, so that a program can check on its work in between
// (for instance, cancel a worker and wait for it to clean up). The signals must be held back
// first with BlockTerminationSignals (platform/termination_signal.h).
#pragma once

namespace quillet::platform {

// The signal's number, or 0 when none came within `milliseconds`.
int WaitForTerminationSignalFor(int milliseconds);

}  // namespace quillet::platform
