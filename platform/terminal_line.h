// Questions a command-line program asks on its controlling terminal, answered in plain sight.
#pragma once

#include <optional>
#include <string>

namespace quillet::platform {

// Writes the prompt to the controlling terminal (/dev/tty) and reads one line with echo on.
// Nothing when there is no terminal or input ends.
std::optional<std::string> ReadLineFromTerminal(const std::string& prompt);

}  // namespace quillet::platform
