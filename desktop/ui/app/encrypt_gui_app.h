// CEncryptGUIApp, the application object of Cofferdesk: what it does before any window exists
// (branding, settings, language, captions, the single-instance lock), the start sequence (driver
// and service, the master password, the hot key, the main window, the login unlock, the wizard
// for an empty catalogue), the application's commands (About, Preferences, Create, Open, Help,
// Recommend a friend) at the end of the command chain, and the exit.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "desktop/app/application_core.h"
#include "desktop/app/profile_store.h"
#include "desktop/app/vault_backend.h"
#include "desktop/ui/app/gui_thread_prompts.h"
#include "desktop/ui/base/command_target.h"
#include "desktop/ui/base/ui_environment.h"

namespace quillet::ui {

class CMainFrame;
class HotKey;
class QtUserPrompts;

class CEncryptGUIApp : public QObject, public CCmdTarget {
  Q_OBJECT
 public:
  // `backend` null: the real driver and service.
  explicit CEncryptGUIApp(VaultBackend* backend = nullptr, QObject* parent = nullptr);
  ~CEncryptGUIApp() override;

  // The whole program: construction, start, the main window until it closes, exit. The process's
  // exit code.
  int Run();

  // The steps of Run, for tests. Construct: false when another copy runs (exit code 0).
  bool Construct();
  // The start sequence up to a shown main window; false: the program ends.
  bool InitInstance();
  // Runs the event loop until the main window has closed.
  int RunMainWindow();
  void ExitInstance();

  CMainFrame* frame() const { return frame_.get(); }
  ApplicationCore& core() { return *core_; }
  const UiEnvironment& env() const { return *env_; }
  // A context for the core's flows, carrying the main window's handle; its prompts may be called
  // from any thread.
  CoreContext Context();

  // Runs blocking work (a request to the driver or service, a child process) on a worker thread
  // while the GUI thread goes on handling events; returns when the work has ended.
  static void RunOffGuiThread(const std::function<void()>& work);

  // Where the empty catalogue and Vaults > Create... go: the new-vault wizard. Without one set,
  // Create... stays disabled.
  void SetNewVaultWizard(std::function<void(QWidget* parent)> wizard);
  void SetOpenVaultDialog(std::function<void(QWidget* parent)> dialog);

 signals:
  void mainWindowClosed();

 private:
  void About();
  void Preferences();
  void CreateVault();
  void OpenVault();
  void Help();
  void OnlineHelp();
  void RecommendFriend();
  void RefreshMainWindow(int times);
  std::function<void()> CloseForUpdate();

  std::unique_ptr<VaultBackend> ownBackend_;
  VaultBackend& backend_;
  std::unique_ptr<QtUserPrompts> dialogs_;
  std::unique_ptr<GuiThreadPrompts> prompts_;
  std::unique_ptr<ApplicationCore> core_;
  std::unique_ptr<UiEnvironment> env_;
  ProfileStore profile_;
  std::unique_ptr<HotKey> hotKey_;
  std::unique_ptr<CMainFrame> frame_;
  std::function<void(QWidget*)> newVaultWizard_;
  std::function<void(QWidget*)> openVaultDialog_;
  bool confirmOnClose_ = true;
};

}  // namespace quillet::ui
