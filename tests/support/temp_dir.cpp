/*
 * Holds the shared file and process helpers for tests. TempDir makes a unique folder under the
 * system temp directory and deletes it recursively on destruction. MachineRootScope uses one
 * TempDir to redirect QUILLET_ROOT and the XDG folders, and puts back their earlier values when it
 * ends. The other functions read build locations from the environment, run shell commands and read
 * or write whole files.
 */
#include "tests/support/temp_dir.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quillet::test {

TempDir::TempDir() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/quillet-test-XXXXXX";
  // mkdtemp rewrites the trailing XXXXXX in place, so `pattern` then holds the path of the folder
  // it created.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload is used so that a failed removal cannot throw from the destructor.
  std::filesystem::remove_all(path_, ec);
}

MachineRootScope::MachineRootScope() {
  // A machine root is root's and open to every user (mode 0755), as the system keeps it: the
  // tests that run callers of other users reach the control device through it.
  ::chmod(dir_.path().c_str(), 0755);
  const std::pair<const char*, std::string> vars[] = {
      {"QUILLET_ROOT", dir_.path() + "/machine"},
      {"XDG_CONFIG_HOME", dir_.path() + "/config"},
      {"XDG_DATA_HOME", dir_.path() + "/data"},
  };
  for (const auto& [name, value] : vars) {
    const char* old = std::getenv(name);
    // A variable that was not set is stored as a marker string, so the destructor unsets it
    // instead of setting it to an empty value.
    saved_.emplace_back(name, old ? old : std::string("\x01unset"));
    ::setenv(name, value.c_str(), 1);
    std::filesystem::create_directories(value);
  }
}

MachineRootScope::~MachineRootScope() {
  for (const auto& [name, value] : saved_) {
    if (value == "\x01unset") ::unsetenv(name.c_str());
    else ::setenv(name.c_str(), value.c_str(), 1);
  }
}

std::string BinDir() {
  const char* dir = std::getenv("QUILLET_BIN_DIR");
  return dir ? dir : QUILLET_DEFAULT_BIN_DIR;
}

std::string SourceDir() {
  const char* dir = std::getenv("QUILLET_SOURCE_DIR");
  return dir ? dir : QUILLET_DEFAULT_SOURCE_DIR;
}

// Only stdout is captured; all of it is read before pclose collects the exit status.
int RunCommand(const std::string& command, std::string* output) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
  const int status = ::pclose(pipe);
  if (output) *output = std::move(text);
  // The result is -1 when popen fails or when the command did not exit normally, for example when
  // a signal killed it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveCommand(const std::string& name) {
  return RunCommand("command -v " + name + " >/dev/null 2>&1") == 0;
}

std::string ReadFileText(const std::string& path) {
  // A missing or unreadable file gives an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFileText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace quillet::test
