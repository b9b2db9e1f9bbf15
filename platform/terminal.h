// Reading secrets for command-line programs: from the terminal without echo, or from a file
// descriptor a script hands over.
#pragma once

#include <optional>
#include <string>

namespace quillet::platform {

// Prompts on the controlling terminal (/dev/tty) and reads one line with echo off. Nothing when
// there is no terminal or input ends.
std::optional<std::string> ReadSecretFromTerminal(const std::string& prompt);

// Reads one line (without its newline) from an open file descriptor. Nothing at end of input or
// on a bad descriptor.
std::optional<std::string> ReadLineFromDescriptor(int fd);

bool StandardErrorIsTerminal();

}  // namespace quillet::platform
