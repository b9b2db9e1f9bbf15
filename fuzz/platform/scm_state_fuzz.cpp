// Feeds arbitrary text to the reader of a service's state file (run/scm/<name>.state). A record it
// takes must read back unchanged from the text the writer makes of it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/scm_store.h"

namespace scm = quillet::platform::scm;

namespace {

bool SameRecord(const scm::StateRecord& a, const scm::StateRecord& b) {
  const auto& x = a.status;
  const auto& y = b.status;
  return x.serviceType == y.serviceType && x.currentState == y.currentState &&
         x.controlsAccepted == y.controlsAccepted && x.win32ExitCode == y.win32ExitCode &&
         x.serviceSpecificExitCode == y.serviceSpecificExitCode && x.checkPoint == y.checkPoint &&
         x.waitHint == y.waitHint && x.processId == y.processId && a.startTime == b.startTime &&
         a.launchToken == b.launchToken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  scm::StateRecord record;
  if (!scm::ParseState(text, &record)) return 0;
  scm::StateRecord again;
  if (!scm::ParseState(scm::FormatState(record), &again) || !SameRecord(record, again)) __builtin_trap();
  return 0;
}
