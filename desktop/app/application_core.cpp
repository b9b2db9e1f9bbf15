/*
 * Runs the desktop program's start in two steps, Construct and then CheckServices, and keeps what
 * they load: branding, settings, strings, captions, the single-instance lock and the installer's
 * values. Exit releases the lock, and Context bundles the backend, prompts and login state for one
 * command.
 */
#include "desktop/app/application_core.h"

#include "desktop/app/service_control.h"
#include "desktop/app/setting_values.h"
#include "platform/paths.h"

namespace quillet {

bool ApplicationCore::Construct() {
  programSettings_ = std::make_unique<ProgramSettings>();
  branding_ = LoadBranding(platform::ProgramDir());
  if (!branding_.loaded) {
    prompts_.ShowMessage(Message::FromText(kBrandingLoadError, CaptionRole::EarlyError, MessageIcon::Error));
  }
  // Settings are read before the language module, whose path comes from them. The captions then
  // need both the branding title and the strings.
  settings_.ReadAll();
  strings_ = LanguageStrings::Load(settings_.LanguagePath());
  captions_ = BuildCaptions(branding_.title, strings_);
  // Only a lock held by another copy keeps this one out; a lock that cannot be made at all leaves
  // the program unguarded, as a mutex that cannot be created does.
  if (instance_.Acquire(kSingleInstanceLockName) == platform::ERROR_ALREADY_EXISTS) {
    prompts_.ShowMessage(Message::FromString(kAlreadyStarted, CaptionRole::Information, MessageIcon::Information));
    return false;
  }
  // This is sent only once the lock is held, so a second copy that stops above never changes the
  // driver's time-out.
  SendAutoLockTimeout(settings_, backend_);
  return true;
}

bool ApplicationCore::CheckServices(const ServiceStarter& start) {
  std::string message;
  if (!start(&message)) {
    prompts_.ShowMessage(Message::FromText(message, CaptionRole::EarlyError, MessageIcon::Error));
    return false;
  }
  installation_.version = settings_.Version();
  installation_.installPath = settings_.InstallPath();
  installation_.helpFilePath = platform::JoinPath(
      installation_.installPath.empty() ? platform::ProgramDir() : installation_.installPath, kHelpFileName);
  return true;
}

bool ApplicationCore::CheckServices() { return CheckServices(StartDriverAndService); }

void ApplicationCore::Exit() { instance_.Release(); }

CoreContext ApplicationCore::Context(uint32_t window) {
  // Each call builds a new default VaultCatalogue, while the login state is shared by reference.
  return CoreContext{backend_, prompts_, login_, VaultCatalogue(), window, programSettings_.get()};
}

}  // namespace quillet
