// A file dragged out of the list by the pointer (XTest on a real X server) and dropped on another
// window that takes text/uri-list, as a file manager would, arrives there. Runs under xvfb-run
// (the ctest entry ui_list_xvfb_drag); on the offscreen platform it is skipped.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QListView>
#include <QMimeData>
#include <QStandardItemModel>
#include <QTest>
#include <QUrl>
#include <atomic>
#include <filesystem>
#include <thread>

#include "desktop/ui/browser/file_work.h"
#include "desktop/ui/browser/list_file_ctrl.h"
#include "platform/file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_english.h"
#include "tests/ui/browser/list_x_pointer.h"

namespace quillet::ui {
namespace {

// The other program: copies what is dropped on it into its folder.
class FileDropWindow : public QWidget {
 public:
  explicit FileDropWindow(std::string folder) : folder_(std::move(folder)) { setAcceptDrops(true); }
  QStringList formats;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
  void dropEvent(QDropEvent* event) override {
    formats = event->mimeData()->formats();
    for (const QUrl& url : event->mimeData()->urls()) {
      const std::string from = url.toLocalFile().toStdString();
      platform::CopyFile(from, folder_ + "/" + QFileInfo(url.toLocalFile()).fileName().toStdString());
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
  }

 private:
  std::string folder_;
};

TEST(ListXvfbDrag, AFileDraggedByThePointerArrivesInAnotherWindow) {
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) GTEST_SKIP() << "needs an X server (ui_list_xvfb_drag)";
  test::MachineRootScope root;
  test::EnglishUi english;
  const std::string drive = root.root() + "/machine/drives/K";
  std::filesystem::create_directories(drive);
  test::WriteFileText(drive + "/report.txt", "dragged by hand");
  test::TempDir elsewhere;

  CListFileCtrl list(english.env);
  list.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  list.setGeometry(0, 0, 300, 300);
  list.show();
  list.ShowFolder(QStringLiteral("K:\\"));
  FileDropWindow target(elsewhere.path());
  target.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  target.setGeometry(400, 0, 200, 200);
  target.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
  ASSERT_EQ(list.ItemNames(), QStringList{QStringLiteral("report.txt")});

  QAbstractItemView* view = list.currentView();
  const QPoint start = view->viewport()->mapToGlobal(view->visualRect(list.model()->index(0, 0)).center());
  const QPoint end = target.mapToGlobal(target.rect().center());
  const std::string display = qEnvironmentVariable("DISPLAY").toStdString();
  test::XPointer pointer(display);
  ASSERT_TRUE(pointer.ok()) << display;

  // The hand moves on its own thread: the GUI thread sits in the drag's loop meanwhile.
  std::atomic<bool> done{false};
  std::thread hand([&] {
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(40)); };
    pointer.MoveTo(start.x(), start.y());
    pause();
    pointer.Button(1, true);
    pause();
    for (int step = 1; step <= 20; ++step) {
      pointer.MoveTo(start.x() + (end.x() - start.x()) * step / 20, start.y() + (end.y() - start.y()) * step / 20);
      pause();
    }
    pause();
    pointer.Button(1, false);
    done = true;
  });
  const bool arrived = QTest::qWaitFor([&] { return std::filesystem::exists(elsewhere.path() + "/report.txt"); }, 15000);
  hand.join();
  ASSERT_TRUE(arrived);
  EXPECT_EQ(test::ReadFileText(elsewhere.path() + "/report.txt"), "dragged by hand");
  EXPECT_TRUE(target.formats.contains(QStringLiteral("text/uri-list")));
  EXPECT_TRUE(target.formats.contains(QStringLiteral("x-special/gnome-copied-files")));
  // The list copies out: the file stays in the vault.
  EXPECT_TRUE(std::filesystem::exists(drive + "/report.txt"));
}

}  // namespace
}  // namespace quillet::ui
