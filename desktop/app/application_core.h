// The part of the application object that is not a window: what it does while it is constructed
// (branding, settings, language, captions, the single-instance lock, the auto-lock time-out), the
// driver and service checks of its start, the installer's values, the login state, and its exit.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "desktop/app/branding.h"
#include "desktop/app/core_context.h"
#include "desktop/app/language.h"
#include "desktop/app/program_settings.h"
#include "desktop/app/settings_store.h"
#include "platform/single_instance.h"

namespace quillet {

// The named lock that keeps a second copy of the program from starting.
inline constexpr const char* kSingleInstanceLockName = "{3F9CF12C-9225-4004-AE1C-70CD2C490BF2}";
inline constexpr uint32_t kAlreadyStarted = 2115;  // "Application is already started"
inline constexpr const char* kHelpFileName = "Quillet.html";

struct InstallationInfo {
  std::string version;       // "version", shown in the About box
  std::string installPath;   // "installPath"
  // The user guide: "Quillet.html" in installPath, or in the program folder without an installPath
  // (the guide is HTML, opened in the desktop's browser).
  std::string helpFilePath;
};

// Starts the driver and the service when they are not running; false with the message to show.
using ServiceStarter = std::function<bool(std::string* message)>;

class ApplicationCore {
 public:
  ApplicationCore(VaultBackend& backend, UserPrompts& prompts) : backend_(backend), prompts_(prompts) {}

  // Construction: the per-machine settings file, the branding module ("Error, could not load
  // resource files" when it cannot be read; the program goes on), every setting read once, the
  // language module, the captions, the single-instance lock, the auto-lock time-out for the driver.
  // False when another copy runs: message 2115 was shown and the program ends with exit code 0.
  bool Construct();

  // The driver check, then the service check (starting what is not running), then the
  // installer's values. False when the driver or the service cannot be started; the message
  // was shown and the program ends.
  bool CheckServices(const ServiceStarter& start);
  bool CheckServices();  // with StartDriverAndService

  // The exit: lets the next copy of the program start.
  void Exit();

  // A context for the core's flows, with the main window's handle.
  CoreContext Context(uint32_t window = 0);

  LoginState& login() { return login_; }
  const InstallationInfo& installation() const { return installation_; }
  const LanguageStrings& strings() const { return strings_; }
  const Captions& captions() const { return captions_; }
  const Branding& branding() const { return branding_; }
  const SettingsStore& settings() const { return settings_; }
  ProgramSettings* programSettings() { return programSettings_.get(); }

 private:
  VaultBackend& backend_;
  UserPrompts& prompts_;
  SettingsStore settings_;
  std::unique_ptr<ProgramSettings> programSettings_;
  Branding branding_;
  LanguageStrings strings_;
  Captions captions_;
  platform::SingleInstanceLock instance_;
  InstallationInfo installation_;
  LoginState login_;
};

}  // namespace quillet
