// Where the installed version is recorded after an update ("version" of the machine settings).
// The settings store implements it; tests use the memory form.
#pragma once

#include <string>

namespace quillet {

class VersionStore {
 public:
  virtual ~VersionStore() = default;
  // False when the version could not be recorded.
  virtual bool WriteInstalledVersion(const std::string& version) = 0;
};

class MemoryVersionStore : public VersionStore {
 public:
  explicit MemoryVersionStore(std::string version = {}) : version_(std::move(version)) {}
  bool WriteInstalledVersion(const std::string& version) override {
    if (failWrites_) return false;
    version_ = version;
    ++writes_;
    return true;
  }
  const std::string& Version() const { return version_; }
  int Writes() const { return writes_; }
  void FailWrites(bool fail) { failWrites_ = fail; }

 private:
  std::string version_;
  int writes_ = 0;
  bool failWrites_ = false;
};

}  // namespace quillet
