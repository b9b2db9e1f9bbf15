// Base64 with the alphabet of RFC 2045 and "=" as fill character.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillet {

// Mail body form: lines of 76 characters separated by CR LF. The text ends without a line break,
// except when the input is a non-zero multiple of 57 bytes: then every line, the last one too,
// ends with CR LF.
std::string Base64EncodeLines(std::span<const uint8_t> bytes);
std::string Base64EncodeLines(std::string_view bytes);

// One unbroken line, for protocol fields such as the AUTH LOGIN exchange.
std::string Base64EncodeLine(std::string_view bytes);

// Decodes, skipping every character outside the alphabet (line breaks, fill, garbage). Bits of
// an incomplete last group are dropped.
std::string Base64Decode(std::string_view text);

}  // namespace quillet
