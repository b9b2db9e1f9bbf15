// Taking on another user for file access, as a service does for the client it serves. The ids
// are those the driver captured when the client connected (never read from /proc: a process id
// can change hands); the calling thread takes them with setfsuid, setfsgid and a thread-local
// setgroups, so other threads of the process keep the service's own identity. Needs CAP_SETUID and CAP_SETGID unless the ids are
// already the thread's. A thread started while its creator impersonates inherits the identity,
// so start no threads inside an impersonation.
#pragma once

#include <cstdint>

#include "common/user_identity.h"

namespace quillet::platform {

// The identity of the calling thread for file access.
UserIdentity ThreadFileIdentity();

// One impersonation on the calling thread; reverted by Revert or at destruction, on the same
// thread that began it.
class Impersonation {
 public:
  Impersonation() = default;
  ~Impersonation() { Revert(); }
  Impersonation(const Impersonation&) = delete;
  Impersonation& operator=(const Impersonation&) = delete;

  // 0, or ERROR_ACCESS_DENIED with the thread's identity unchanged.
  uint32_t Begin(const UserIdentity& identity);
  void Revert();
  bool active() const { return active_; }

 private:
  bool active_ = false;
  UserIdentity identity_;  // taken on
  UserIdentity service_;   // given back by Revert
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
