// Taking on another process's user for file access, as a service does for the client it serves.
// The ids come from /proc/<pid>/status (effective Uid and Gid, and Groups); the calling thread
// takes them with setfsuid, setfsgid and a thread-local setgroups, so other threads of the
// process keep the service's own identity. Needs CAP_SETUID and CAP_SETGID unless the ids are
// already the thread's. A thread started while its creator impersonates inherits the identity,
// so start no threads inside an impersonation.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace quillet::platform {

struct ProcessIdentity {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
};

// 0, or a Win32 error code when the process is gone or its status cannot be read.
uint32_t ReadProcessIdentity(uint32_t processId, ProcessIdentity* identity);

// One impersonation on the calling thread; reverted by Revert or at destruction, on the same
// thread that began it.
class Impersonation {
 public:
  Impersonation() = default;
  ~Impersonation() { Revert(); }
  Impersonation(const Impersonation&) = delete;
  Impersonation& operator=(const Impersonation&) = delete;

  // 0, or a Win32 error code with the thread's identity unchanged.
  uint32_t Begin(uint32_t processId);
  uint32_t Begin(const ProcessIdentity& identity);
  void Revert();
  bool active() const { return active_; }

 private:
  bool active_ = false;
  ProcessIdentity identity_;  // taken on
  ProcessIdentity service_;   // given back by Revert
};

// Leaves an impersonation of the calling thread for the scope's lifetime, so that work done on
// the service's own behalf (its own files) uses the service's identity; takes it up again after.
class ServiceIdentityScope {
 public:
  ServiceIdentityScope();
  ~ServiceIdentityScope();
  ServiceIdentityScope(const ServiceIdentityScope&) = delete;
  ServiceIdentityScope& operator=(const ServiceIdentityScope&) = delete;

 private:
  bool suspended_ = false;
};

}  // namespace quillet::platform
