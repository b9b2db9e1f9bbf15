// cofferctl's commands: each takes its words after the command name and returns the exit code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "platform/error.h"

namespace quillet::cli {

struct Command {
  const char* name;
  const char* usage;    // one line: the words after "cofferctl"
  const char* summary;  // what it does
  int (*run)(const std::vector<std::string>& words);
};

const std::vector<Command>& Commands();

// Commands of each area, gathered by Commands().
std::vector<Command> VaultCommands();
std::vector<Command> ServiceCommands();
std::vector<Command> PackageCommands();
std::vector<Command> MailCommands();
std::vector<Command> UpdateCommands();
std::vector<Command> CatalogueCommands();
std::vector<Command> ConfigCommands();

// Shared helpers for commands.
int Usage(const Command& command, const std::string& problem = {});
// Prints the text of a failed request on stderr and gives exit code 1.
int Fail(platform::Win32Error code);
// An absolute path for an image argument (relative ones are taken from the current folder).
std::u16string ImagePathArgument(const std::string& word);

}  // namespace quillet::cli
