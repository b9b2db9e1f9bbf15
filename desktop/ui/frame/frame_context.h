// What the main frame takes from the application that creates it.
#pragma once

#include <functional>
#include <string>

#include "desktop/app/settings_store.h"
#include "desktop/app/user_prompts.h"
#include "desktop/app/vault_backend.h"
#include "desktop/app/vault_catalogue.h"

namespace quillet {
class ProfileStore;
}

namespace quillet::ui {

class CCmdTarget;
class UiEnvironment;

struct FrameContext {
  const UiEnvironment& env;
  // The last target of the command chain: the application object (Preferences, Help, About...).
  // May be null.
  CCmdTarget* application;
  // The driver and service: the close procedure asks which catalogue vaults are mounted and locks
  // them, on a worker.
  VaultBackend& backend;
  // Answers the questions of the frame's jobs (they ask none today; the runner needs it).
  UserPrompts& prompts;
  // "ShowInTray" and "language".
  const SettingsStore& settings;
  // The vaults the close procedure locks.
  VaultCatalogue catalogue;
  // The folder whose Languages/*.lng the language menu lists; the check mark compares with
  // SettingsStore::LanguagePath(), which is built on platform::ProgramDir(), so pass that folder.
  std::string programFolder;
  // The application's confirm-on-close flag (cleared by a software update that closes the
  // program itself); null counts as set.
  const bool* confirmOnClose = nullptr;
  // The splitter keeps its position here; null keeps nothing.
  ProfileStore* profile = nullptr;
  // Whether the desktop shows tray icons; empty: QSystemTrayIcon::isSystemTrayAvailable().
  std::function<bool()> trayAvailable = {};
};

}  // namespace quillet::ui
