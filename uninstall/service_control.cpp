#include "uninstall/service_control.h"

#include "platform/scm.h"

namespace quillet::uninstall {

bool ServiceControl::Record(uint32_t error) {
  if (error != 0) lastError_ = error;
  return error == 0;
}

bool ServiceControl::Delete(const std::string& name) {
  return Record(platform::DeleteService(name));
}

bool ServiceControl::Stop(const std::string& name) {
  platform::ServiceStatus status;
  return Record(platform::ControlService(name, platform::SERVICE_CONTROL_STOP, &status));
}

void PurgeServices(ServiceControl& control) {
  // Deleting first: a registration marked for deletion goes as soon as its service stops, which
  // the stop that follows brings about.
  control.Delete(kDriverName);
  control.Stop(kDriverName);
  control.Delete(kServiceName);
  control.Stop(kServiceName);
}

}  // namespace quillet::uninstall
