// The update server's list reply, built for tests.
#pragma once

#include <string>
#include <vector>

#include "desktop/update/update_list.h"

namespace quillet::test {

// Version, count, five lines an entry, then the reboot and restart flags, every line ending CR LF.
inline std::string ListText(const std::string& version, const std::vector<UpdateEntry>& entries,
                            const std::string& reboot = "no", const std::string& restart = "no") {
  std::string text = version + "\r\n" + std::to_string(entries.size()) + "\r\n";
  for (const UpdateEntry& e : entries) {
    text += e.fileName + "\r\n" + std::to_string(e.size) + "\r\n" + e.version + "\r\n" + e.folder +
            "\r\n" + e.extra + "\r\n";
  }
  return text + reboot + "\r\n" + restart + "\r\n";
}

}  // namespace quillet::test
