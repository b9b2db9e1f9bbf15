// Feeds arbitrary replies to the update list parser, the error-reply check and the body
// decodings. An accepted list must never name a file outside the installation folder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/update/http_decoding.h"
#include "desktop/update/update_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  quillet::ErrorReplyCode(body);
  quillet::UpdateList list;
  std::string error;
  if (quillet::ParseUpdateList(body, &list, &error)) {
    for (const quillet::UpdateEntry& entry : list.entries) {
      std::string folder;
      if (!quillet::EntryRelativeFolder(entry, &folder)) __builtin_trap();
      if (folder == ".." || folder.rfind("../", 0) == 0 || folder.find("/../") != std::string::npos ||
          entry.fileName == ".." || entry.fileName.find('/') != std::string::npos) {
        __builtin_trap();
      }
    }
  }
  for (const char* encoding : {"chunked", "base64", "quoted-printable"}) {
    const std::string decoded = quillet::DecodeBody(encoding, std::string(body));
    if (decoded.size() > body.size()) __builtin_trap();
  }
  return 0;
}
