// The catalogue file's envelope: the document's UTF-16LE text, zero-padded and enciphered with
// Blowfish in CBC mode under the program's fixed key and IV.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

// Key and IV, used as raw ASCII bytes.
inline constexpr char kCatalogueKey[] = "Tq7;mR2x";
inline constexpr char kCatalogueIv[] = "Hn4Lp9Wz";

// Bytes stored for a text of `chars` UTF-16 units: the text is followed by zero bytes up to the
// next multiple of 8, and by a whole block of zeros when it already ends on one, so at least one
// NUL always follows it.
constexpr size_t SealedCatalogueSize(size_t chars) { return 8 * (2 * chars / 8 + 1); }

std::vector<uint8_t> SealCatalogue(std::u16string_view text);

// The text up to the first NUL; nothing for a file whose length is not a whole number of blocks.
std::optional<std::u16string> UnsealCatalogue(std::span<const uint8_t> file);

}  // namespace quillet
