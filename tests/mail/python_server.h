// Runs one of the tests' Python servers as a child process on loopback: starts it, reads the
// port it prints ("PORT <n>"), and stops it when the object goes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quillet::test {

class PythonServer {
 public:
  // `script` is relative to the source tree; the interpreter is Debian's /usr/bin/python3.
  PythonServer(const std::string& script, const std::vector<std::string>& args);
  ~PythonServer();
  PythonServer(const PythonServer&) = delete;
  PythonServer& operator=(const PythonServer&) = delete;

  bool Started() const { return port_ != 0; }
  uint16_t Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

// A loopback port on which nothing listens (bound, then released).
uint16_t UnusedPort();

}  // namespace quillet::test
