// Decodings of a response body by the name in "Transfer-Encoding" or "Content-Encoding".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillet {

// "chunked", "base64" and "quoted-printable" (letter case ignored); any other name leaves the
// body as it is.
std::string DecodeBody(std::string_view encoding, std::string body);

// Chunked framing. A body whose size lines cannot be read, or whose chunks run past its end, is
// left as it was.
std::string DecodeChunked(std::string body);
std::string DecodeQuotedPrintable(std::string_view text);

// The size on a chunk's size line (hexadecimal, optionally followed by ";" extensions or blanks);
// nothing when it does not parse or does not fit in 64 bits.
std::optional<uint64_t> ParseChunkSize(std::string_view line);

}  // namespace quillet
