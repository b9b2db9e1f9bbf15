// Feeds arbitrary bytes to the HTTP response reader as the server's side of the connection,
// arriving in pieces of a size the input chooses.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/net/memory_connection.h"
#include "desktop/update/http_response_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  quillet::MemoryConnection<> connection(input, data[0] + 1);
  quillet::HttpLimits limits;
  limits.maxHeaderBytes = 4096;
  limits.maxBodyBytes = 1 << 16;
  limits.maxInterimResponses = 4;
  uint64_t last = 0;
  quillet::HttpResponse response;
  std::string error;
  const bool ok = quillet::ReadHttpResponse(
      connection, &response, limits,
      [&](uint64_t received, std::optional<uint64_t>) {
        if (received < last) __builtin_trap();
        last = received;
        return true;
      },
      &error);
  if (!ok && error.empty()) __builtin_trap();
  return 0;
}
