/*
 * Reads a line from the controlling terminal with echo off, or from a given descriptor, and strips
 * a trailing carriage return. While echo is off, the terminal's descriptor and saved settings sit
 * in globals, so a SIGINT or SIGTERM handler can restore them before the signal ends the process.
 * The previous handlers come back once the line is read.
 */
#include "platform/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace quillet::platform {
namespace {

// Reads one byte at a time so that nothing past the newline is taken from the descriptor. Input
// that ends mid-line still returns the partial line; only an end with nothing read yields nothing.
std::optional<std::string> ReadLine(int fd) {
  std::string line;
  char c;
  for (;;) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return line.empty() ? std::nullopt : std::optional(line);
    if (c == '\n') return line;
    line += c;
  }
}

}  // namespace

namespace {

// The terminal state to put back if a signal ends the program while echo is off.
int gQuietTerminal = -1;
termios gSavedTerminal{};

// Puts back the saved settings, then resets the signal to its default action and raises it again,
// so the process still ends by that signal.
void RestoreTerminalAndDie(int signal) {
  if (gQuietTerminal >= 0) ::tcsetattr(gQuietTerminal, TCSANOW, &gSavedTerminal);
  (void)!::write(gQuietTerminal, "\n", 1);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

std::optional<std::string> ReadSecretFromTerminal(const std::string& prompt) {
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) return std::nullopt;
  const bool isTerminal = ::tcgetattr(tty, &gSavedTerminal) == 0;
  struct sigaction restore {}, oldInt {}, oldTerm {};
  if (isTerminal) {
    gQuietTerminal = tty;
    restore.sa_handler = RestoreTerminalAndDie;
    ::sigaction(SIGINT, &restore, &oldInt);
    ::sigaction(SIGTERM, &restore, &oldTerm);
    termios quiet = gSavedTerminal;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // ECHONL still echoes the newline, so the cursor moves on after Enter even though the typed
    // characters stay hidden.
    quiet.c_lflag |= ECHONL;
    // Echo goes off before the prompt appears, without flushing, so nothing typed is lost.
    ::tcsetattr(tty, TCSANOW, &quiet);
  }
  (void)!::write(tty, prompt.data(), prompt.size());
  std::optional<std::string> line = ReadLine(tty);
  if (isTerminal) {
    ::tcsetattr(tty, TCSANOW, &gSavedTerminal);
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGTERM, &oldTerm, nullptr);
    gQuietTerminal = -1;
  }
  ::close(tty);
  if (line && !line->empty() && line->back() == '\r') line->pop_back();
  return line;
}

std::optional<std::string> ReadLineFromDescriptor(int fd) {
  if (fd < 0) return std::nullopt;
  std::optional<std::string> line = ReadLine(fd);
  if (line && !line->empty() && line->back() == '\r') line->pop_back();
  return line;
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace quillet::platform
