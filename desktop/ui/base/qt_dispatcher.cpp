/*
 * Posts tasks as queued calls on the QCoreApplication object, so they run later in the GUI
 * thread's event loop; OnGuiThread is false while no application object exists.
 */
#include "desktop/ui/base/qt_dispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace quillet::ui {

void QtGuiDispatcher::Post(std::function<void()> task) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

bool QtGuiDispatcher::OnGuiThread() const {
  return QCoreApplication::instance() != nullptr && QThread::currentThread() == QCoreApplication::instance()->thread();
}

GuiDispatcher& GuiThread() {
  static QtGuiDispatcher dispatcher;
  return dispatcher;
}

}  // namespace quillet::ui
