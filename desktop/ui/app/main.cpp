// Cofferdesk, Quillet's desktop program.
#include <QApplication>

#include "desktop/ui/app/encrypt_gui_app.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Cofferdesk"));
  QApplication::setDesktopFileName(QStringLiteral("quillet-cofferdesk"));
  // The program ends when the main window's loop ends, not when its last window closes (dialogs
  // of the start come and go before the main window exists).
  QApplication::setQuitOnLastWindowClosed(false);
  quillet::ui::CEncryptGUIApp app;
  return app.Run();
}
