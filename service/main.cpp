// CxService: the service that answers the driver's requests. Reads no arguments; runs under the
// service control manager (or systemd) as "CxService".
#include <cstdio>

#include "platform/error.h"
#include "platform/scm.h"
#include "service/channel/service_host.h"

int main() {
  // Built before the dispatcher runs and kept to process exit, with the channel inside it.
  static quillet::ServiceHost host;
  const uint32_t error = quillet::platform::StartServiceCtrlDispatcher(
      quillet::kServiceName,
      [](const std::string& name) { host.Run(quillet::SystemServicePorts(name)); });
  if (error != 0) {
    std::fprintf(stderr, "cxservice: the service dispatcher could not start: %s\n",
                 quillet::platform::Win32ErrorText(error).c_str());
    return 1;
  }
  return 0;
}
