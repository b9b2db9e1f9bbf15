// Test helpers: a temporary folder removed afterwards, and a machine root of the test's own.
#pragma once

#include <string>
#include <vector>

namespace quillet::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Points QUILLET_ROOT (and the XDG folders) into a fresh temporary folder for its lifetime.
class MachineRootScope {
 public:
  MachineRootScope();
  ~MachineRootScope();
  const std::string& root() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

// The folder of the built programs and plug-ins (QUILLET_BIN_DIR, set by ctest).
std::string BinDir();
std::string SourceDir();

// Runs a shell command; returns its exit status and fills `output` with its stdout.
int RunCommand(const std::string& command, std::string* output = nullptr);
bool HaveCommand(const std::string& name);

std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);

}  // namespace quillet::test
