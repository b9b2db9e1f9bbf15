/*
 * Drives the program's lifetime. The constructor wires the core, the UI environment and the dialog
 * prompts, and registers the menu command handlers. Run then calls Construct, InitInstance, the
 * main-window loop and ExitInstance in that order. Blocking core work, such as the service check,
 * login, unlock and master-password gate, runs on a worker thread through RunOffGuiThread while
 * the GUI thread keeps processing events. The main frame is created in InitInstance, many handlers
 * check it for null, and Context passes its window handle to the core.
 */
#include "desktop/ui/app/encrypt_gui_app.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QThread>
#include <QUrl>

#include "desktop/app/login.h"
#include "desktop/app/master_password.h"
#include "desktop/app/vault_catalogue.h"
#include "desktop/ui/base/command_ids.h"
#include "desktop/ui/base/message_box.h"
#include "desktop/ui/dialogs/about_dialog.h"
#include "desktop/ui/dialogs/preferences_dialog.h"
#include "desktop/ui/dialogs/qt_user_prompts.h"
#include "desktop/ui/browser/list_file_ctrl.h"
#include "desktop/ui/browser/tree_drop_target.h"
#include "desktop/ui/browser/tree_file_ctrl.h"
#include "desktop/ui/frame/main_frame.h"
#include "desktop/ui/frame/main_panel.h"
#include "desktop/ui/keytrapper/hot_key.h"
#include "desktop/ui/packaging/packaging_commands.h"
#include "desktop/ui/packaging/update_wizard_dialog.h"
#include "desktop/ui/vaults/new_vault_wizard_dialog.h"
#include "desktop/ui/vaults/vault_dialogs.h"
#include "desktop/vaults/image_relocation.h"
#include "platform/paths.h"

namespace quillet::ui {

namespace {

// Text ids looked up through env_->Text for the recommendation mail.
inline constexpr uint32_t kRecommendSubject = 3006;
inline constexpr uint32_t kRecommendBody = 3007;
// The knowledge base that Help > Online help... opens.
inline constexpr const char* kOnlineHelpPage = "https://quillet.tervane.example/support/";

}  // namespace

// A backend is created and owned here only when none is passed, and backend_ refers to whichever
// one is used.
CEncryptGUIApp::CEncryptGUIApp(VaultBackend* backend, QObject* parent)
    : QObject(parent),
      ownBackend_(backend == nullptr ? std::make_unique<SystemVaultBackend>() : nullptr),
      backend_(backend == nullptr ? *ownBackend_ : *backend) {
  // The environment refers to the core's strings, captions and branding, which Construct fills.
  prompts_ = std::make_unique<GuiThreadPrompts>();
  // The core receives prompts_ before dialogs_ exists; SetTarget links them once the environment
  // that dialogs_ needs has been built.
  core_ = std::make_unique<ApplicationCore>(backend_, *prompts_);
  env_ = std::make_unique<UiEnvironment>(core_->strings(), core_->captions(), core_->branding());
  dialogs_ = std::make_unique<QtUserPrompts>(*env_);
  prompts_->SetTarget(dialogs_.get());

  OnCommand(cmd::kAbout, [this] { About(); });
  OnCommand(cmd::kPreferences, [this] { Preferences(); });
  OnCommand(cmd::kOpenVault, [this] { OpenVault(); });
  OnCommand(cmd::kRecommendFriend, [this] { RecommendFriend(); });
  // The three help commands all open the same help file.
  for (uint32_t id : {cmd::kHelp, cmd::kHelpIndex, cmd::kHelpFinder}) OnCommand(id, [this] { Help(); });
  OnCommand(cmd::kOnlineHelp, [this] { OnlineHelp(); });
  OnCommand(cmd::kCheckForUpdate, [this] { RunSoftwareUpdate(*env_, Context(), CloseForUpdate(), frame_.get()); });
  // Creating and opening vaults are enabled only while a wizard or dialog function is set, and the
  // setters can replace or clear them.
  OnUpdate(cmd::kCreateVault, [this](CCmdUI& ui) { ui.Enable(static_cast<bool>(newVaultWizard_)); });
  OnCommand(cmd::kCreateVault, [this] { CreateVault(); });
  OnUpdate(cmd::kOpenVault, [this](CCmdUI& ui) { ui.Enable(static_cast<bool>(openVaultDialog_)); });

  newVaultWizard_ = [this](QWidget* parent) { RunNewVaultWizard(*env_, Context(), parent); };
  openVaultDialog_ = [this](QWidget* parent) { RunOpenVaultDialog(*env_, Context(), parent); };
  dialogs_->SetImageLocationChooser([this](QWidget* parent, const std::string& initial) {
    return ChooseImageLocation(*env_, parent, initial);
  });
}

CEncryptGUIApp::~CEncryptGUIApp() = default;

// Runs work on a new thread and blocks until it ends, while a nested loop handles every event
// except user input. The window stays painted, but no command can start in the meantime. Because
// the call waits, work may capture locals by reference, and wait ensures the thread has stopped
// before it is deleted.
void CEncryptGUIApp::RunOffGuiThread(const std::function<void()>& work) {
  QEventLoop loop;
  QThread* worker = QThread::create(work);
  QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
  worker->start();
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker->wait();
  delete worker;
}

CoreContext CEncryptGUIApp::Context() {
  // Before the frame exists, the core gets window handle 0.
  return core_->Context(frame_ ? frame_->windowHandle() : 0);
}

bool CEncryptGUIApp::Construct() {
  // The single-instance message and the branding error come before any window; the auto-lock
  // time-out reaches a driver that either answers at once or is not there.
  return core_->Construct();
}

bool CEncryptGUIApp::InitInstance() {
  bool servicesRunning = false;
  // Each step below returns false on failure, and Run still calls ExitInstance afterwards.
  RunOffGuiThread([&] { servicesRunning = core_->CheckServices(); });
  if (!servicesRunning) return false;

  const std::string programFolder = platform::ProgramDir();
  // This context is taken before the frame exists, so it has no window until one is set just
  // before unlocking.
  CoreContext loginContext = core_->Context();
  StartupLogin login(loginContext, platform::JoinPath(programFolder, kPasswordDbName));
  bool passwordGiven = false;
  RunOffGuiThread([&] { passwordGiven = login.AskPassword(); });
  if (!passwordGiven) return false;

  FrameContext frameContext{.env = *env_,
                            .application = this,
                            .backend = backend_,
                            .prompts = *prompts_,
                            .settings = core_->settings(),
                            .catalogue = VaultCatalogue(),
                            .programFolder = programFolder,
                            .confirmOnClose = &confirmOnClose_,
                            .profile = &profile_,
                            .trayAvailable = {}};
  // The frame keeps pointers to confirmOnClose_ and profile_, so it reads their later values.
  frame_ = std::make_unique<CMainFrame>(std::move(frameContext));
  // The vault tree on the left, the file list of its selected folder on the right.
  auto* tree = new CTreeFileCtrl(*env_, [this] { return Context(); }, &core_->settings());
  auto* list = new CListFileCtrl(*env_);
  tree->SetFileView(list);
  list->SetNavigator(tree);
  AttachTreeDropTarget(tree);
  // Each packaging command builds a fresh Context when it runs, so it sees the current frame.
  list->SetPackagingCommands({
      .encrypt = [this](const std::vector<std::string>& paths) { RunEncryptFiles(*env_, Context(), paths, frame_.get()); },
      .mail = [this](const std::vector<std::string>& paths) { RunSendEmail(*env_, Context(), paths, frame_.get()); },
      .decrypt = [this] { RunDecrypt(*env_, Context(), frame_.get()); },
  });
  frame_->panel()->SetPanes(tree, list);
  frame_->setWindowTitle(env_->Title());
  frame_->setWindowIcon(UiEnvironment::ProgramIcon());
  dialogs_->SetParent(frame_.get());
  connect(frame_.get(), &CMainFrame::closed, this, &CEncryptGUIApp::mainWindowClosed);

  hotKey_ = std::make_unique<HotKey>();
  hotKey_->Start(programFolder, core_->settings().HotKey(), [this] {
    // The callback checks frame_, because ExitInstance resets it.
    if (frame_) frame_->OnEncryptKeyDown();
  });

  if (!login.vaultAlreadyUnlocked()) {
    // The service posts what happens to the vaults to the main window from now on.
    loginContext.window = frame_->windowHandle();
    bool unlocked = false;
    RunOffGuiThread([&] { unlocked = login.Unlock(RelocationHandler(loginContext)); });
    if (!unlocked) return false;
  }

  VaultCatalogue catalogue;
  // The wizard runs with no parent and before the main window is shown, and only when no vault is
  // catalogued and a wizard is set.
  if (catalogue.LoadAll().empty() && newVaultWizard_) newVaultWizard_(nullptr);

  frame_->show();
  RefreshMainWindow(2);
  frame_->raise();
  frame_->activateWindow();
  // Says nothing unless there is an update (or CheckForUpdates is off).
  CheckForUpdatesQuietly(*env_, Context(), CloseForUpdate(), frame_.get());
  return true;
}

// Returns when the frame emits closed, and the result is always 0.
int CEncryptGUIApp::RunMainWindow() {
  QEventLoop loop;
  connect(this, &CEncryptGUIApp::mainWindowClosed, &loop, &QEventLoop::quit);
  loop.exec();
  return 0;
}

void CEncryptGUIApp::ExitInstance() {
  // The hot key is stopped before the frame is destroyed, and the core exits last.
  if (hotKey_) hotKey_->Stop();
  frame_.reset();
  core_->Exit();
}

int CEncryptGUIApp::Run() {
  // A failed Construct skips ExitInstance as well, while a failed InitInstance skips only the main
  // loop.
  if (!Construct()) return 0;
  if (InitInstance()) RunMainWindow();
  ExitInstance();
  return 0;
}

void CEncryptGUIApp::SetNewVaultWizard(std::function<void(QWidget*)> wizard) { newVaultWizard_ = std::move(wizard); }

void CEncryptGUIApp::SetOpenVaultDialog(std::function<void(QWidget*)> dialog) { openVaultDialog_ = std::move(dialog); }

std::function<void()> CEncryptGUIApp::CloseForUpdate() {
  // An update that must restart the program closes it without asking to lock the vaults first;
  // the close still locks them when "LockALLDrives" is on.
  return [this] {
    // The frame holds a pointer to this flag, so clearing it before RequestClose skips the close
    // confirmation.
    confirmOnClose_ = false;
    if (frame_) frame_->RequestClose();
  };
}

void CEncryptGUIApp::RefreshMainWindow(int times) {
  if (!frame_) return;
  // Each pass sends one refresh command to the frame, and nothing is sent while there is no frame.
  for (int i = 0; i < times; ++i) frame_->OnCmdMsg(cmd::kRefresh);
}

void CEncryptGUIApp::About() {
  CAboutDlg dialog(*env_, core_->installation().version, frame_.get());
  dialog.exec();
}

void CEncryptGUIApp::Preferences() {
  CPreferencesDialog dialog(*env_, core_->settings(), Context(),
                            [this](bool show) {
                              if (!frame_) return;
                              if (show) {
                                frame_->AddTrayIcon();
                              } else {
                                frame_->RemoveTrayIcon();
                              }
                            },
                            frame_.get());
  dialog.exec();
}

void CEncryptGUIApp::CreateVault() {
  CoreContext context = Context();
  bool pass = false;
  // The gate runs off the GUI thread; if it fails or no wizard is set, nothing opens.
  RunOffGuiThread([&] { pass = MasterGate(context); });
  if (!pass || !newVaultWizard_) return;
  newVaultWizard_(frame_.get());
  // Creating a vault refreshes twice, and opening one refreshes once.
  RefreshMainWindow(2);
}

void CEncryptGUIApp::OpenVault() {
  CoreContext context = Context();
  bool pass = false;
  RunOffGuiThread([&] { pass = MasterGate(context); });
  if (!pass || !openVaultDialog_) return;
  openVaultDialog_(frame_.get());
  RefreshMainWindow(1);
}

void CEncryptGUIApp::Help() {
  QDesktopServices::openUrl(QUrl::fromLocalFile(ToQ(core_->installation().helpFilePath)));
}

void CEncryptGUIApp::OnlineHelp() { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kOnlineHelpPage))); }

void CEncryptGUIApp::RecommendFriend() {
  // Both strings go in as the language module has them (the body already says "%0a" for a line
  // break).
  QString address = QStringLiteral("mailto:?subject=") + env_->Text(kRecommendSubject) + QStringLiteral("&body=") +
                    env_->Text(kRecommendBody);
  // TolerantMode lets QUrl take the text as written, so the strings are not percent-encoded here.
  QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}

}  // namespace quillet::ui
