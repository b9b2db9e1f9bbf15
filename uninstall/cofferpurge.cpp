// Cofferpurge: run by the uninstaller before it removes the product's files. It takes away the
// driver's and the service's registrations, reads no arguments, says nothing and always ends
// with exit code 0, whatever it found.
#include "uninstall/service_control.h"

int main() {
  try {
    quillet::uninstall::ServiceControl control;
    quillet::uninstall::PurgeServices(control);
  } catch (...) {
    // Nothing here may stop the uninstaller.
  }
  return 0;
}
