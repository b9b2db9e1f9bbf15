/*
 * Shared helpers for the commands: usage output with its exit code, reporting a failed request,
 * and making an image path absolute.
 */
#include "cli/command.h"

#include <iostream>

#include "common/text.h"
#include "desktop/app/service_control.h"
#include "desktop/app/user_prompts.h"
#include "platform/error.h"
#include "platform/paths.h"

namespace quillet::cli {

int Usage(const Command& command, const std::string& problem) {
  if (!problem.empty()) std::cerr << "cofferctl " << command.name << ": " << problem << "\n";
  (problem.empty() ? std::cout : std::cerr) << "usage: cofferctl " << command.usage << "\n  "
                                            << command.summary << "\n";
  // A plain usage request (no problem) prints to stdout and gives 0, and a misuse prints to stderr
  // and gives 2.
  return problem.empty() ? 0 : 2;
}

int Fail(platform::Win32Error code) {
  // A request that finds no driver fails as a missing file would; say what is missing.
  if ((code == platform::ERROR_FILE_NOT_FOUND || code == platform::ERROR_PATH_NOT_FOUND) &&
      !ServiceControl::DriverAnswers()) {
    std::cerr << "cofferctl: the driver stand-in is not running under " << platform::MachineRoot()
              << " (cofferctl start starts it and the service)\n";
    return 1;
  }
  std::cerr << "cofferctl: " << MessageText(Message::FromError(code), LanguageStrings()) << "\n";
  return 1;
}

std::u16string ImagePathArgument(const std::string& word) {
  if (!platform::IsRelativePath(word)) return Utf8ToUtf16(word);
  // A relative word such as "a.img" is joined to the current directory.
  return Utf8ToUtf16(platform::JoinPath(platform::CurrentDirectory(), word));
}

}  // namespace quillet::cli
