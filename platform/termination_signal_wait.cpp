/*
 * Waits a bounded time for SIGTERM or SIGINT with sigtimedwait, and starts the wait over when a
 * signal handler interrupts it.
 */
#include "platform/termination_signal_wait.h"

#include <signal.h>

#include <cerrno>
#include <ctime>

namespace quillet::platform {

int WaitForTerminationSignalFor(int milliseconds) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  // For example, 1500 ms becomes 1 s and 500000000 ns.
  const timespec wait{milliseconds / 1000, long(milliseconds % 1000) * 1000000L};
  for (;;) {
    const int signal = ::sigtimedwait(&set, nullptr, &wait);
    if (signal > 0) return signal;
    if (errno != EINTR) return 0;
  }
}

}  // namespace quillet::platform
