// The operating system's cryptographic random source, and GUIDs made from it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillet::platform {

// Fills the buffer from getrandom(2); aborts the process if the kernel cannot supply bytes,
// since no caller can carry on safely without them.
void FillRandom(std::span<uint8_t> out);

// A GUID in its 16-byte stored form: Data1 (u32), Data2 and Data3 (u16) little-endian, then
// Data4's eight bytes.
struct Guid {
  std::array<uint8_t, 16> bytes{};
  friend bool operator==(const Guid&, const Guid&) = default;
};

// A new random (version 4) GUID.
Guid NewGuid();
// The registry form in braces: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", 38 characters, upper case.
std::string GuidToString(const Guid& guid);
// Parses the registry form (either case); nothing for any other text.
std::optional<Guid> GuidFromString(std::string_view text);

}  // namespace quillet::platform
