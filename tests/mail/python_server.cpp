/*
 * Starts a Python script from the source tree as a child process whose standard output goes into a
 * pipe. It reads the child's first line to learn the port it listens on. When the object is
 * destroyed, it sends the child SIGTERM and waits for it. UnusedPort lets the kernel pick a free
 * loopback port and reports it.
 */
#include "tests/mail/python_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "tests/support/temp_dir.h"

// This is passed to posix_spawn so the child inherits the environment.
extern char** environ;

namespace quillet::test {

PythonServer::PythonServer(const std::string& script, const std::vector<std::string>& args) {
  int out[2];
  // If the pipe fails, pid_ stays -1 and port_ stays 0, so Started() is false.
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  std::vector<std::string> argv = {"/usr/bin/python3", SourceDir() + "/" + script};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  // raw points into the strings of argv, which live until after posix_spawn.
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child gets the write end as its stdout. The dup2 copy does not carry O_CLOEXEC, while both
  // original ends close on exec.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const int rc = ::posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    pid_ = -1;
    ::close(out[0]);
    return;
  }
  // The server prints its port once it listens; give a slow machine ample time.
  std::string text;
  // Waits at most 300 polls of 100 ms, about 30 s, for a newline.
  for (int waited = 0; text.find('\n') == std::string::npos && waited < 300; ++waited) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[64];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  // Without a leading "PORT ", port_ stays 0. The child keeps running until the destructor kills
  // it.
  if (text.rfind("PORT ", 0) == 0) port_ = static_cast<uint16_t>(std::atoi(text.c_str() + 5));
}

PythonServer::~PythonServer() {
  // pid_ is -1 when the spawn failed, so there is no child to stop.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

uint16_t UnusedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace quillet::test
