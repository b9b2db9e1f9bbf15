// Waiting for the request to end a program run in the foreground: SIGTERM or SIGINT (Ctrl+C).
#pragma once

namespace quillet::platform {

// Holds SIGTERM and SIGINT back from the calling thread and from every thread it starts later, so
// that they wait for WaitForTerminationSignal instead of ending the process. Call it first.
void BlockTerminationSignals();
// Waits for one of them; returns its number.
int WaitForTerminationSignal();

}  // namespace quillet::platform
