/*
 * Prompts on /dev/tty and reads one echoed line byte by byte, dropping a trailing '\r'. It returns
 * nothing when there is no terminal or input ends before any byte, while a partial line cut off by
 * end of input is still returned.
 */
#include "platform/terminal_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quillet::platform {

std::optional<std::string> ReadLineFromTerminal(const std::string& prompt) {
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) return std::nullopt;
  (void)!::write(tty, prompt.data(), prompt.size());
  std::string line;
  bool ended = false;
  for (;;) {
    char c;
    const ssize_t n = ::read(tty, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended = line.empty();
      break;
    }
    if (c == '\n') break;
    line += c;
  }
  ::close(tty);
  if (ended) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace quillet::platform
