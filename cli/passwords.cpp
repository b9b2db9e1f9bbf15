/*
 * Finds one password for a command and returns it as UTF-16. It takes the --password-fd descriptor
 * if given, else the environment variable for the password's kind, else the terminal, where the
 * password can be asked twice and compared.
 */
#include "cli/passwords.h"

#include <cstdlib>
#include <iostream>

#include "common/text.h"
#include "platform/terminal.h"

namespace quillet::cli {
namespace {

const char* EnvironmentName(PasswordKind kind) {
  switch (kind) {
    case PasswordKind::Master: return "QUILLET_MASTER_PASSWORD";
    case PasswordKind::Vault: return "QUILLET_PASSWORD";
    case PasswordKind::NewVault: return "QUILLET_NEW_PASSWORD";
  }
  return "";
}

}  // namespace

std::optional<std::u16string> ReadPassword(const Arguments& args, PasswordKind kind,
                                           const std::string& prompt, bool confirm) {
  if (const auto fdText = args.Value("password-fd")) {
    const auto fd = ParseNumber(*fdText);
    // A descriptor number that does not parse, or is 1024 or more, is treated like an unreadable
    // descriptor. Once --password-fd is given, neither the environment nor the terminal is tried.
    const auto line = fd && *fd < 1024 ? platform::ReadLineFromDescriptor(int(*fd)) : std::nullopt;
    if (!line) {
      std::cerr << "cofferctl: no password could be read from descriptor " << *fdText << "\n";
      return std::nullopt;
    }
    return Utf8ToUtf16(*line);
  }
  // A set variable is taken as it is, without the confirmation the terminal would ask for.
  if (const char* value = std::getenv(EnvironmentName(kind))) return Utf8ToUtf16(value);
  const auto first = platform::ReadSecretFromTerminal(prompt + ": ");
  if (!first) {
    std::cerr << "cofferctl: no terminal to ask for the password; set " << EnvironmentName(kind)
              << " or use --password-fd N\n";
    return std::nullopt;
  }
  if (confirm) {
    const auto second = platform::ReadSecretFromTerminal("Confirm " + prompt + ": ");
    if (!second || *second != *first) {
      std::cerr << "cofferctl: the passwords do not match\n";
      return std::nullopt;
    }
  }
  return Utf8ToUtf16(*first);
}

}  // namespace quillet::cli
