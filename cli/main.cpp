// cofferctl: the command-line client of Quillet, for scripts and machines without a display.
#include <iostream>
#include <string>
#include <vector>

#include "cli/command.h"

namespace quillet::cli {
namespace {

// Lists the commands in the order Commands() builds them, each usage line with its summary
// indented beneath, then the password sources and the machine root.
void PrintHelp() {
  std::cout << "usage: cofferctl COMMAND [ARGS] [--help]\n\n";
  for (const auto& command : Commands()) {
    std::cout << "  cofferctl " << command.usage << "\n      " << command.summary << "\n";
  }
  std::cout << "\nPasswords are asked on the terminal, or taken from QUILLET_MASTER_PASSWORD,\n"
               "QUILLET_PASSWORD and QUILLET_NEW_PASSWORD, or read one a line from --password-fd N.\n"
               "The machine root is $QUILLET_ROOT (default /var/lib/quillet).\n";
}

}  // namespace

const std::vector<Command>& Commands() {
  // Built once, on the first call, and kept for the process. The groups are appended in this
  // order, which is both the help's order and main's search order, so a name that appears twice
  // runs the earlier group's command.
  static const std::vector<Command> all = [] {
    std::vector<Command> list = ServiceCommands();
    for (auto& c : VaultCommands()) list.push_back(c);
    for (auto& c : PackageCommands()) list.push_back(c);
    for (auto& c : MailCommands()) list.push_back(c);
    for (auto& c : UpdateCommands()) list.push_back(c);
    for (auto& c : CatalogueCommands()) list.push_back(c);
    for (auto& c : ConfigCommands()) list.push_back(c);
    return list;
  }();
  return all;
}

}  // namespace quillet::cli

int main(int argc, char** argv) {
  using namespace quillet::cli;
  if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "help") {
    PrintHelp();
    // No command at all is a usage error and exits 2; asked-for help exits 0.
    return argc < 2 ? 2 : 0;
  }
  const std::string name = argv[1];
  for (const auto& command : Commands()) {
    // The words after the command name go to its run function, whose return value becomes the exit
    // status.
    if (name == command.name) return command.run(std::vector<std::string>(argv + 2, argv + argc));
  }
  std::cerr << "cofferctl: unknown command '" << name << "' (cofferctl --help lists them)\n";
  return 2;
}
