// The two service operations the uninstall helper needs, each a self-contained call on the
// service control manager that keeps the error of the last failure.
#pragma once

#include <cstdint>
#include <string>

namespace quillet::uninstall {

class ServiceControl {
 public:
  // Marks the registration for deletion; it goes once the service has stopped.
  bool Delete(const std::string& name);
  // Sends the stop control; true when the service took it (it may still refuse to stop).
  bool Stop(const std::string& name);

  uint32_t lastError() const { return lastError_; }

 private:
  bool Record(uint32_t error);

  uint32_t lastError_ = 0;
};

// The registrations the product makes: the driver and the service.
inline constexpr char kDriverName[] = "CxDiskDriver";
inline constexpr char kServiceName[] = "CxService";

// Deletes and stops the driver, then the service. Every step runs whatever the one before it did.
void PurgeServices(ServiceControl& control);

}  // namespace quillet::uninstall
