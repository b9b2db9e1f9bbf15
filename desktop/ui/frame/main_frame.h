// CMainFrame: Cofferdesk's one top-level window. It builds the menus and the tool bars, routes
// commands to the panel (file list, then vault tree), then to its own map, then to the
// application; it keeps the tray icon, offers the language menu, runs the close procedure that
// locks the catalogue's vaults, and hears the service's messages on its window endpoint.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <map>
#include <memory>
#include <string>

#include "desktop/app/job.h"
#include "desktop/ui/base/command_target.h"
#include "desktop/ui/frame/frame_context.h"
#include "desktop/vaults/service_messages.h"

class QLabel;
class QSocketNotifier;
class QSystemTrayIcon;

namespace quillet::ui {

class CColorToolBar;
class CMainPanel;
class COwnerMenu;

class CMainFrame : public QMainWindow, public CCmdTarget {
  Q_OBJECT
 public:
  enum Popup { Vaults, Edit, View, Tools, Help, Language, Tray, ViewMode, PopupCount };

  static constexpr int kStartWidth = 800;

  explicit CMainFrame(FrameContext context, QWidget* parent = nullptr);
  ~CMainFrame() override;

  // The handle the service posts this window's messages to; 0 when it has no endpoint.
  uint32_t windowHandle() const { return serviceWindow_.handle(); }

  CMainPanel* panel() const { return panel_; }
  COwnerMenu* popup(Popup which) const { return popups_[which]; }
  CColorToolBar* mainToolBar() const { return mainToolBar_; }
  CColorToolBar* linkToolBar() const { return linkToolBar_; }
  // The language command's module path, by index; empty for an unknown index.
  std::string LanguagePath(uint32_t index) const;

  // The chain: the panel, the frame's own map, the application.
  bool OnCmdMsg(uint32_t id) override;
  bool OnUpdateCmdUI(CCmdUI& ui) override;
  bool HasHandler(uint32_t id) const override;
  // The state a bound menu entry or button takes for the id.
  CCmdUI QueryCommand(uint32_t id) const;

  // Adds the tray icon when "ShowInTray" is on and the desktop has a tray; true when it is there.
  // Adding it again is harmless.
  bool AddTrayIcon();
  void RemoveTrayIcon();
  bool trayIconShown() const;

  // The close procedure: at once when there is nothing to lock, else the questions and the locks
  // (on a worker); closed() once the window has closed. A second request while one runs is
  // ignored.
  void RequestClose();
  bool closing() const { return closing_; }
  // From a close request until the window has closed or the user chose to keep it open.
  bool closeInProgress() const { return closeInProgress_; }

 public slots:
  // The hot key ("EncryptKeyDown"): shows the window when it is hidden.
  void OnEncryptKeyDown();

 signals:
  // The window has closed for good: the application ends its loop.
  void closed();
  // WM_VAULT_UNMOUNTED from the service, after the panel has passed it to the tree.
  void vaultUnmounted(QChar letter);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void BuildMenus();
  void BuildLanguageMenu(COwnerMenu* menu);
  void BuildToolBars();
  void BuildStatusBar();
  void BuildTray();
  void BindMenu(COwnerMenu* menu);
  void MapOwnCommands();
  void ChooseLanguage(uint32_t index);
  void ReadServiceMessages();

  void AskToLockMounted(const std::vector<DriveLetter>& mounted);
  void LockAndClose(const std::vector<DriveLetter>& mounted);
  void FinishClose();

  FrameContext context_;
  CMainPanel* panel_ = nullptr;
  std::array<COwnerMenu*, PopupCount> popups_{};
  CColorToolBar* mainToolBar_ = nullptr;
  CColorToolBar* linkToolBar_ = nullptr;
  CommandBinder* binder_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;
  std::map<uint32_t, std::string> languages_;
  // The module path of the "language" setting, read when the Language popup opens and after a
  // choice, so the idle updates do not read the registry.
  std::string currentLanguagePath_;
  bool closing_ = false;
  bool closeInProgress_ = false;

  ServiceWindow serviceWindow_;
  QSocketNotifier* serviceNotifier_ = nullptr;

  NoProgress noProgress_;
  std::unique_ptr<JobRunner> jobs_;
};

}  // namespace quillet::ui
