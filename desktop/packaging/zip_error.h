// ZipError: what the zip layer raises when an archive cannot be written as asked.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace quillet {

class ZipError : public std::runtime_error {
 public:
  ZipError(uint32_t code, const std::string& what) : std::runtime_error(what), code_(code) {}
  // A Win32 error code: the file system's, or ERROR_INVALID_PARAMETER for what the zip format
  // cannot hold.
  uint32_t code() const { return code_; }

 private:
  uint32_t code_;
};

}  // namespace quillet
