/*
 * Builds the frame in a fixed order in the constructor. The panel comes first, because the
 * CommandBinder's callbacks route through OnCmdMsg and QueryCommand into it, and each menu item
 * and tool bar button is bound to that binder as it is created. A command goes to the panel, then
 * to the frame's own map filled by MapOwnCommands, then to the optional application object, and
 * the first one that handles it ends the search. Minimizing hides the window into the tray when
 * AddTrayIcon succeeds, and the service endpoint's descriptor drives ReadServiceMessages through a
 * socket notifier.
 */
#include "desktop/ui/frame/main_frame.h"

#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QMenuBar>
#include <QProxyStyle>
#include <QShortcut>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QSystemTrayIcon>

#include "desktop/app/resource_module.h"
#include "desktop/ui/base/accessibility.h"
#include "desktop/ui/base/command_ids.h"
#include "desktop/ui/base/message_box.h"
#include "desktop/ui/base/qt_dispatcher.h"
#include "desktop/ui/base/ui_environment.h"
#include "desktop/ui/controls/color_toolbar.h"
#include "desktop/ui/controls/owner_menu.h"
#include "desktop/ui/frame/frame_menus.h"
#include "desktop/ui/frame/language_modules.h"
#include "desktop/ui/frame/main_panel.h"

namespace quillet::ui {
namespace {

// String ids of the two boxes shown after a language choice: one for a module that loads now, one
// for a module that does not.
inline constexpr uint32_t kLanguageChanged = 3005;
inline constexpr uint32_t kLanguageNotChanged = 3004;

// The Alt key alone does not move the focus to the menu bar; Alt with a letter still opens a
// popup by its mnemonic.
class NoAltNavigationStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    // Returning 0 for this hint turns off Alt-key focus of the menu bar; every other hint is left
    // to the base style.
    if (hint == SH_MenuBar_AltKeyNavigation) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

CMainFrame::CMainFrame(FrameContext context, QWidget* parent)
    : QMainWindow(parent), context_(std::move(context)) {
  setObjectName(QStringLiteral("CofferixMainWnd"));
  setWindowRole(QStringLiteral("CofferixMainWnd"));
  setWindowTitle(context_.env.Title());
  setAccessibleName(context_.env.Title());
  setWindowIcon(UiEnvironment::ProgramIcon());

  // OnCmdMsg, OnUpdateCmdUI and HasHandler call into panel_ without a null check, so it must exist
  // before the binder can deliver any command.
  panel_ = new CMainPanel(context_.profile, this);
  setCentralWidget(panel_);

  // The binder runs a command through OnCmdMsg and asks QueryCommand for the state of a bound
  // item; as a child of the frame it is deleted with it.
  binder_ = new CommandBinder([this](uint32_t id) { return OnCmdMsg(id); },
                              [this](uint32_t id) { return QueryCommand(id); }, this);
  MapOwnCommands();
  BuildStatusBar();
  // The tool bars first: the menu's Toolbar entry takes its check mark from the main one.
  BuildToolBars();
  BuildMenus();
  BuildTray();

  // F1 goes straight to the application object as kHelp, past the panel and the frame's own map;
  // without an application it does nothing.
  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(help, &QShortcut::activated, this, [this] {
    if (context_.application != nullptr) context_.application->OnCmdMsg(cmd::kHelp);
  });

  // A negative descriptor means the service window has no endpoint: then no notifier is made and
  // service messages are never read.
  if (const int fd = serviceWindow_.descriptor(); fd >= 0) {
    serviceNotifier_ = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(serviceNotifier_, &QSocketNotifier::activated, this, &CMainFrame::ReadServiceMessages);
  }

  // The runner reports to noProgress_, which is declared before jobs_ and so is destroyed after
  // it.
  jobs_ = std::make_unique<JobRunner>(GuiThread(), context_.prompts, noProgress_);
  // Only the width is set, to kStartWidth (800); the height stays as the layout made it.
  resize(kStartWidth, height());
}

CMainFrame::~CMainFrame() {
  // A close job still running returns first; its end no longer reaches this window.
  jobs_.reset();
  // Deleted here while serviceWindow_ still exists: as a Qt child it would otherwise live until
  // the QMainWindow base destructor, after the member that owns the descriptor is gone.
  delete serviceNotifier_;
  RemoveTrayIcon();
}

void CMainFrame::MapOwnCommands() {
  OnCommand(cmd::kViewMode, [this] { popups_[ViewMode]->popup(QCursor::pos()); });
  // Toggles the bar; the update handler below mirrors its visibility as the check mark.
  OnCommand(cmd::kToolbar, [this] { mainToolBar_->setVisible(mainToolBar_->isHidden()); });
  OnUpdate(cmd::kToolbar, [this](CCmdUI& ui) { ui.SetCheck(!mainToolBar_->isHidden()); });
  // The command id minus kLanguageFirst is the list index: kLanguageFirst + 2 chooses the third
  // listed module.
  OnCommandRange(cmd::kLanguageFirst, cmd::kLanguageLast,
                 [this](uint32_t id) { ChooseLanguage(id - cmd::kLanguageFirst); });
  // Every language item is enabled. An item is checked only when its path equals the cached
  // setting, and the emptiness test keeps an item with no stored path from being checked while no
  // language is set.
  OnUpdateRange(cmd::kLanguageFirst, cmd::kLanguageLast, [this](CCmdUI& ui) {
    ui.Enable(true);
    ui.SetCheck(LanguagePath(ui.id() - cmd::kLanguageFirst) == currentLanguagePath_ &&
                !currentLanguagePath_.empty());
  });
}

// The panel is asked first, so a pane handler takes precedence over a frame or application handler
// for the same id.
bool CMainFrame::OnCmdMsg(uint32_t id) {
  if (panel_->OnCmdMsg(id)) return true;
  if (CCmdTarget::OnCmdMsg(id)) return true;
  return context_.application != nullptr && context_.application->OnCmdMsg(id);
}

bool CMainFrame::OnUpdateCmdUI(CCmdUI& ui) {
  if (panel_->OnUpdateCmdUI(ui)) return true;
  if (CCmdTarget::OnUpdateCmdUI(ui)) return true;
  return context_.application != nullptr && context_.application->OnUpdateCmdUI(ui);
}

bool CMainFrame::HasHandler(uint32_t id) const {
  return panel_->HasHandler(id) || CCmdTarget::HasHandler(id) ||
         (context_.application != nullptr && context_.application->HasHandler(id));
}

// Query starts at the frame, whose OnUpdateCmdUI itself reaches the panel and the application.
CCmdUI CMainFrame::QueryCommand(uint32_t id) const {
  return CommandChain({const_cast<CMainFrame*>(this)}).Query(id);
}

void CMainFrame::BindMenu(COwnerMenu* menu) { binder_->WatchMenu(menu); }

void CMainFrame::BuildMenus() {
  const UiEnvironment& env = context_.env;
  // Builds one popup from a table: the title comes from the table unless its id is 0, the item
  // height is fixed, entries are appended in order, and each non-separator item is bound to its
  // command. When the branding shows help, kHelpEntry goes first in the Help menu.
  const auto build = [&](Popup which, const MenuTable& table, const char* name) {
    auto* menu = new COwnerMenu(table.titleId != 0 ? env.Text(table.titleId) : QString(), this);
    menu->setObjectName(QString::fromLatin1(name));
    menu->SetItemWidth(table.itemWidth);
    menu->SetItemHeight(kFrameMenuItemHeight);
    if (which == Help && env.branding().showHelp) {
      binder_->Bind(menu->AppendItem(kHelpEntry.commandId, env.Text(kHelpEntry.stringId), kHelpEntry.bitmapId),
                    kHelpEntry.commandId);
    }
    for (const MenuEntry& entry : table.entries) {
      if (entry.stringId == 0) {
        menu->AppendSeparator();
        continue;
      }
      binder_->Bind(menu->AppendItem(entry.commandId, env.Text(entry.stringId), entry.bitmapId), entry.commandId);
    }
    popups_[which] = menu;
    return menu;
  };

  build(Vaults, kVaultsMenu, "VaultsMenu");
  build(Edit, kEditMenu, "EditMenu");
  build(View, kViewMenu, "ViewMenu");
  COwnerMenu* tools = build(Tools, kToolsMenu, "ToolsMenu");
  build(Help, kHelpMenu, "HelpMenu");
  build(Tray, kTrayMenu, "TrayMenu");
  build(ViewMode, kViewModeMenu, "ViewModeMenu");

  // The Language popup has no table: it takes the Tools width and gets its entries from the
  // program folder.
  auto* languages = new COwnerMenu(env.Text(kLanguagePopupText), this);
  languages->setObjectName(QStringLiteral("LanguageMenu"));
  languages->SetItemWidth(kToolsMenu.itemWidth);
  languages->SetItemHeight(kFrameMenuItemHeight);
  popups_[Language] = languages;
  tools->AppendPopup(languages, env.Text(kLanguagePopupText));
  // Read before the entries are updated, so their check marks see the setting as it is now.
  connect(languages, &QMenu::aboutToShow, this, [this] { currentLanguagePath_ = context_.settings.LanguagePath(); });
  // Read once here so the cached path is valid before the popup first opens.
  currentLanguagePath_ = context_.settings.LanguagePath();
  BuildLanguageMenu(languages);

  menuBar()->setObjectName(QStringLiteral("MenuBar"));
  auto* style = new NoAltNavigationStyle;
  style->setParent(menuBar());
  menuBar()->setStyle(style);
  // Only these five go on the menu bar: Language hangs in Tools, Tray on the tray icon, and
  // ViewMode opens by command.
  for (Popup which : {Vaults, Edit, View, Tools, Help}) menuBar()->addMenu(popups_[which]);
  // All eight slots have been filled above, so every popup, Language included, is watched by the
  // binder.
  for (COwnerMenu* menu : popups_) BindMenu(menu);
}

void CMainFrame::BuildLanguageMenu(COwnerMenu* menu) {
  const LanguageModuleList list = FindLanguageModules(context_.programFolder);
  for (size_t index = 0; index < list.entries.size(); ++index) {
    // Entry i gets id kLanguageFirst + i, and its path is stored under i for LanguagePath and
    // ChooseLanguage.
    const uint32_t id = cmd::kLanguageFirst + uint32_t(index);
    binder_->Bind(menu->AppendItem(id, ToQ(list.entries[index].name)), id);
    languages_[uint32_t(index)] = list.entries[index].path;
  }
  // Shown after the modules read before the failure have been listed.
  if (list.loadFailed) {
    ShowMessageBox(this, context_.env, Message::FromText(kLanguageLoadFailed, CaptionRole::Error, MessageIcon::Error));
  }
}

std::string CMainFrame::LanguagePath(uint32_t index) const {
  const auto it = languages_.find(index);
  return it == languages_.end() ? std::string() : it->second;
}

void CMainFrame::ChooseLanguage(uint32_t index) {
  const std::string path = LanguagePath(index);
  if (path.empty()) return;
  // Loaded only to choose the message; the loaded module is not kept.
  const bool loads = ResourceModule::Load(path).has_value();
  // The choice is stored even when the module does not load now: it takes effect at the next start.
  context_.settings.SetLanguage(path);
  // The cache is re-read from the settings, as when the popup opens, rather than taken from path.
  currentLanguagePath_ = context_.settings.LanguagePath();
  ShowMessageBox(this, context_.env,
                 loads ? Message::FromString(kLanguageChanged, CaptionRole::Information, MessageIcon::Information)
                       : Message::FromString(kLanguageNotChanged, CaptionRole::Error, MessageIcon::Error));
}

void CMainFrame::BuildToolBars() {
  const UiEnvironment& env = context_.env;
  bool firstBar = true;
  // firstBar is captured by reference, so every call after the first adds a break before its bar.
  const auto build = [&](const ToolBarTable& table, const QString& title, const char* name) {
    auto* bar = new CColorToolBar(title, this);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setAccessibleName(title);
    bar->setAllowedAreas(Qt::AllToolBarAreas);
    bar->LoadImages(table.stripImageWidth, table.normalStrip, table.hotStrip, table.disabledStrip);
    bar->SetSizes(QSize(table.buttonWidth, table.buttonHeight), QSize(table.imageSize, table.imageSize));
    for (const ToolBarButton& button : table.buttons) {
      binder_->Bind(bar->AddButton(button.commandId, env.Text(button.labelId)), button.commandId);
    }
    // Each bar on a row of its own, as docked bars are laid out: side by side they do not fit
    // the window's 800 pixels.
    if (!firstBar) addToolBarBreak(Qt::TopToolBarArea);
    firstBar = false;
    addToolBar(Qt::TopToolBarArea, bar);
    return bar;
  };
  mainToolBar_ = build(kMainToolBar, PlainText(env.Text(237)), "MainToolBar");
  linkToolBar_ = build(kLinkToolBar, env.Text(2128), "LinkToolBar");
  // When the branding hides the recommend link, its actions and the bar are hidden, though the bar
  // stays in the window's layout.
  if (!env.branding().showRecommend) {
    for (QAction* action : linkToolBar_->actions()) action->setVisible(false);
    linkToolBar_->hide();
  }
}

void CMainFrame::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar"));
  // Qt does not tell the state of the lock keys; the indicators show their names, greyed.
  for (const char* name : {"CAP", "NUM", "SCRL"}) {
    auto* indicator = new QLabel(QString::fromLatin1(name), bar);
    indicator->setObjectName(QString::fromLatin1(name));
    indicator->setAccessibleName(QString::fromLatin1(name));
    indicator->setEnabled(false);
    bar->addPermanentWidget(indicator);
  }
}

// ---- Tray ----

void CMainFrame::BuildTray() {
  // Created always but hidden until AddTrayIcon; its context menu is the Tray popup, so BuildMenus
  // must have run first.
  tray_ = new QSystemTrayIcon(UiEnvironment::ProgramIcon(), this);
  tray_->setObjectName(QStringLiteral("TrayIcon"));
  tray_->setContextMenu(popups_[Tray]);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // Only a double click brings the window back; other activations do nothing.
    if (reason == QSystemTrayIcon::DoubleClick) show();
  });
}

bool CMainFrame::AddTrayIcon() {
  // Any nonzero "ShowInTray" value counts as on.
  if (context_.settings.ShowInTray() == 0) return false;
  // A given trayAvailable callback replaces Qt's own check.
  const bool available =
      context_.trayAvailable ? context_.trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
  if (!available) return false;
  tray_->show();
  return true;
}

void CMainFrame::RemoveTrayIcon() {
  // Hiding keeps the icon object, so AddTrayIcon can show it again.
  if (tray_ != nullptr) tray_->hide();
}

bool CMainFrame::trayIconShown() const { return tray_ != nullptr && tray_->isVisible(); }

void CMainFrame::OnEncryptKeyDown() {
  // A window that is already visible is neither raised nor activated.
  if (!isVisible()) show();
}

void CMainFrame::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) {
    // Minimized to the tray: hidden instead, while the icon is there to bring it back.
    if (isMinimized() && AddTrayIcon()) {
      // The minimized flag is cleared before hiding, so a later show() brings back a normal
      // window.
      setWindowState(windowState() & ~Qt::WindowMinimized);
      hide();
    }
  } else if (event->type() == QEvent::ActivationChange) {
    // Activation shows the icon again unless the close procedure has begun, so the icon removed by
    // FinishClose does not come back.
    if (isActiveWindow() && !closing_) AddTrayIcon();
  }
}

// ---- Service messages ----

void CMainFrame::ReadServiceMessages() {
  // Wait(0) polls without blocking, and the loop drains every queued event on each notification.
  while (const std::optional<ServiceEvent> event = serviceWindow_.Wait(0)) {
    // Events of other kinds, and unmount events without a drive letter, are dropped.
    if (event->kind != ServiceEvent::Kind::VaultUnmounted || !event->letter) continue;
    panel_->OnVaultUnmounted(*event->letter);
    emit vaultUnmounted(QChar(event->letter->letter()));
  }
}

}  // namespace quillet::ui
