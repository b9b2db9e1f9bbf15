// Draws Cofferdesk's windows against a temporary system with a demo vault and writes them as
// PNGs into the folder given: the main window, a menu open, the login dialog, the Preferences
// pages, the About box, the new-vault wizard's pages and the unlock dialog. Exits 1 when a
// picture is missing, empty or of the wrong size, 77 when the real system cannot run here.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMenuBar>
#include <QScreen>
#include <QThread>
#include <cstdio>
#include <cstdlib>

#include "common/text.h"
#include "desktop/ui/app/encrypt_gui_app.h"
#include "desktop/ui/base/message_box.h"
#include "desktop/ui/browser/list_file_ctrl.h"
#include "desktop/ui/browser/list_shots.h"
#include "desktop/ui/browser/tree_file_ctrl.h"
#include "desktop/ui/controls/owner_menu.h"
#include "desktop/ui/base/command_ids.h"
#include "desktop/ui/dialogs/about_dialog.h"
#include "desktop/ui/dialogs/password_dialogs.h"
#include "desktop/ui/dialogs/preferences_dialog.h"
#include "desktop/ui/frame/main_frame.h"
#include "desktop/ui/packaging/packaging_window_shots.h"
#include "desktop/ui/vaults/vault_window_shots.h"
#include "desktop/vaults/new_vault_wizard.h"
#include "platform/file.h"
#include "tests/support/dialog_answers.h"
#include "tests/support/running_system.h"
#include "tests/support/temp_dir.h"

namespace quillet::ui {
namespace {

constexpr const char* kMaster = "demo master";

class Shots {
 public:
  explicit Shots(QString folder) : folder_(std::move(folder)) {}

  // Saves a picture; `minimum` is the size it must at least have.
  void Save(const QString& name, const QImage& image, QSize minimum = {200, 100}) {
    const QString path = folder_ + QLatin1Char('/') + name;
    if (image.isNull() || image.width() < minimum.width() || image.height() < minimum.height() ||
        !image.save(path)) {
      std::fprintf(stderr, "screenshots: %s is missing or too small (%dx%d)\n", qPrintable(name), image.width(),
                   image.height());
      failed_ = true;
      return;
    }
    std::printf("%s %dx%d\n", qPrintable(path), image.width(), image.height());
  }
  void Save(const QString& name, QWidget* widget, QSize minimum = {200, 100}) {
    Settle();
    Save(name, widget->grab().toImage(), minimum);
  }
  // Pictures written by another function: each must load and not be empty.
  void Check(const QStringList& paths) {
    if (paths.isEmpty()) failed_ = true;
    for (const QString& path : paths) {
      QImage image(path);
      if (image.isNull() || image.width() < 100 || image.height() < 50) {
        std::fprintf(stderr, "screenshots: %s is missing or empty\n", qPrintable(path));
        failed_ = true;
      } else {
        std::printf("%s %dx%d\n", qPrintable(path), image.width(), image.height());
      }
    }
  }
  static void Settle() {
    for (int i = 0; i < 10; ++i) {
      QApplication::processEvents();
      QThread::msleep(20);
    }
  }
  bool failed() const { return failed_; }

 private:
  QString folder_;
  bool failed_ = false;
};

// The master password and a vault of the catalogue with a few folders and files, left locked so
// that the program's login unlocks it as Q.
bool MakeDemoVault(const std::string& folder) {
  SystemVaultBackend backend;
  if (backend.CreatePasswordDb(Utf8ToUtf16(kMaster)) != 0) return false;
  const DriveLetter letter(u'Q');
  const std::u16string image = Utf8ToUtf16(folder + "/Papers.cfx");
  std::u16string id;
  if (backend.Create(letter, image, u"", Utf8ToUtf16(kMaster), 32, 64, 0, &id, 0) != 0) return false;
  if (backend.FormatVolume(letter, "ext4", "Papers", true, {}) != 0) return false;
  if (!VaultCatalogue().Add(NewVaultEntry(id, letter, 64, image, u"AES"))) return false;
  const std::string root = letter.NativeRoot();
  for (const char* sub : {"/Letters", "/Photos", "/Photos/2026", "/Tax returns"}) {
    platform::CreateDirectories(root + sub);
  }
  for (const char* file : {"/Notes.txt", "/Letters/Bank.txt", "/Budget.csv"}) {
    static constexpr std::string_view kText = "Demo file of Quillet's screenshots.\n";
    platform::WriteWholeFile(root + file, std::span(reinterpret_cast<const uint8_t*>(kText.data()), kText.size()));
  }
  return backend.Unmount(letter) == 0;
}

int Run(const QString& folder) {
  if (const std::string why = test::RunningSystem::WhyNotHere(); !why.empty()) {
    std::fprintf(stderr, "screenshots: cannot run the system here: %s\n", why.c_str());
    return 77;
  }
  QDir().mkpath(folder);
  test::TempDir data;
  setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  test::RunningSystem system;
  std::string message;
  if (!system.Start(&message)) {
    std::fprintf(stderr, "screenshots: the system did not start: %s\n", message.c_str());
    return 1;
  }

  if (!MakeDemoVault(data.path())) {
    std::fprintf(stderr, "screenshots: the demo vault could not be made\n%s\n", system.Logs().c_str());
    return 1;
  }
  // No box may wait for a user who is not there: each is printed and answered No.
  SetMessageBoxHook([](const MessageBoxRequest& request) {
    std::fprintf(stderr, "screenshots: message box \"%s\": %s\n", qPrintable(request.caption), qPrintable(request.text));
    return false;
  });
  test::DialogAnswers answers;
  answers.Then([](QWidget* dialog) {
    test::Type(dialog, 1049, QString::fromLatin1(kMaster));
    test::Press(dialog, 1090);
  });
  CEncryptGUIApp app;
  if (!app.Construct() || !app.InitInstance()) {
    std::fprintf(stderr, "screenshots: Cofferdesk did not start\n%s\n", system.Logs().c_str());
    return 1;
  }
  CMainFrame* frame = app.frame();
  // The demo vault's folders, its root selected.
  auto* tree = frame->findChild<CTreeFileCtrl*>();
  if (tree != nullptr) {
    tree->SelectPath(QStringLiteral("Q:\\"), true);
  }
  frame->move(0, 0);
  frame->resize(CMainFrame::kStartWidth, 560);
  Shots shots(folder);
  Shots::Settle();  // the tool bar takes the selection's state on its idle update
  shots.Save(QStringLiteral("main_window.png"), frame, {CMainFrame::kStartWidth, 400});

  // A menu open: the whole screen region under the window, popup included.
  QMenu* vaults = frame->popup(CMainFrame::Vaults);
  const QRect entry = frame->menuBar()->actionGeometry(vaults->menuAction());
  vaults->popup(frame->menuBar()->mapToGlobal(entry.bottomLeft()));
  Shots::Settle();
  QScreen* screen = QApplication::primaryScreen();
  const QRect area = frame->frameGeometry().united(vaults->geometry());
  shots.Save(QStringLiteral("menu_vaults.png"),
             screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage(), {400, 300});
  vaults->hide();

  {
    CMasterPassword login(app.env(), frame);
    login.show();
    shots.Save(QStringLiteral("login.png"), &login, {150, 60});
  }
  {
    CPreferencesDialog preferences(app.env(), app.core().settings(), app.Context(), {}, frame);
    preferences.show();
    const char* names[] = {"preferences_general.png", "preferences_security.png", "preferences_email.png"};
    for (int page = 0; page < 3; ++page) {
      preferences.SelectPage(page);
      shots.Save(QString::fromLatin1(names[page]), &preferences, {400, 250});
    }
  }
  {
    CAboutDlg about(app.env(), "1.0.0", frame);
    about.show();
    shots.Save(QStringLiteral("about.png"), &about);
  }
  shots.Check(SaveVaultWindowShots(app.env(), app.Context(), folder));
  shots.Check(SavePackagingWindowShots(app.env(), folder));
  if (auto* list = frame->findChild<CListFileCtrl*>()) shots.Check(SaveListWindowShots(*list, folder));

  // Lock the demo vault and end as the program does.
  SystemVaultBackend().Unmount(DriveLetter(u'Q'));
  app.ExitInstance();
  return shots.failed() ? 1 : 0;
}

}  // namespace
}  // namespace quillet::ui

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Cofferdesk"));
  if (argc != 2) {
    std::fprintf(stderr, "usage: cofferdesk_screenshots FOLDER\n");
    return 2;
  }
  return quillet::ui::Run(QString::fromLocal8Bit(argv[1]));
}
