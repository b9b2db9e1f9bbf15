/*
 * Blocks SIGTERM and SIGINT in the calling thread's mask so they stay pending, then takes one of
 * them synchronously with sigwait.
 */
#include "platform/termination_signal.h"

#include <signal.h>

#include <cerrno>

namespace quillet::platform {
namespace {

sigset_t TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void BlockTerminationSignals() {
  const sigset_t set = TerminationSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int WaitForTerminationSignal() {
  const sigset_t set = TerminationSignals();
  int signal = 0;
  // sigwait returns an error number rather than -1 when it fails, so any nonzero result waits
  // again.
  while (sigwait(&set, &signal) != 0) {
  }
  return signal;
}

}  // namespace quillet::platform
