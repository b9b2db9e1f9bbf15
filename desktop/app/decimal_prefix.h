// The decimal-prefix conversion the settings and the catalogue use for numbers kept as text.
#pragma once

#include <cstdint>
#include <string_view>

namespace quillet {

// Skips leading blanks and tabs, takes an optional sign and the digits that follow, and stops at
// the first other character: " 42" is 42, "10 minutes" is 10, "None" and "" are 0. Values past
// the 32-bit range saturate, as the runtime's conversion does.
int32_t DecimalPrefix(std::string_view text);
int32_t DecimalPrefix(std::u16string_view text);

}  // namespace quillet
