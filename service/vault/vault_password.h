// Passwords as the service receives them: 8-bit strings of at most 63 characters, carried in
// 64-byte fields and ended by the first zero byte.
#pragma once

#include <cryptopp/misc.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace quillet {

inline constexpr size_t kPasswordFieldSize = 64;
inline constexpr size_t kMaxPasswordLength = kPasswordFieldSize - 1;

// The characters before the first zero byte.
inline std::string_view PasswordText(std::string_view password) {
  return password.substr(0, password.find('\0'));
}

inline void WipePassword(std::string& password) {
  if (!password.empty()) CryptoPP::SecureWipeBuffer(password.data(), password.size());
  password.clear();
}

// A password string wiped when it goes out of scope.
class PasswordBuffer {
 public:
  PasswordBuffer() = default;
  PasswordBuffer(const PasswordBuffer&) = delete;
  PasswordBuffer& operator=(const PasswordBuffer&) = delete;
  ~PasswordBuffer() { WipePassword(text_); }
  std::string& text() { return text_; }
  std::string_view view() const { return text_; }
  bool empty() const { return text_.empty(); }

 private:
  std::string text_;
};

}  // namespace quillet
