/*
 * Builds the about dialog in the shared English environment and checks its title, version label,
 * branding text and font, link colour, picture and accessible names, and that its OK button
 * accepts it. The fixture's branding fields must be set before a dialog is constructed, which is
 * why the picture test sets its path first.
 */
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>

#include "desktop/ui/base/accessibility.h"
#include "desktop/ui/controls/link_label.h"
#include "desktop/ui/dialogs/about_dialog.h"
#include "tests/ui/dialogs/dialog_test_support.h"

namespace quillet::ui {
namespace {

class AboutDialog : public test::DialogTest {
 protected:
  AboutDialog() {
    english.branding.description = "Encrypted vaults for your files";
    english.branding.link = "https://quillet.example.org/";
  }
  // Returns a placeholder naming the id when no label has it. A missing control then fails the
  // comparison with a readable value instead of a null dereference.
  static QString Shown(const QWidget* dialog, uint32_t id) {
    auto* label = qobject_cast<QLabel*>(FindControl(dialog, id));
    return label != nullptr ? label->text() : QStringLiteral("(no label %1)").arg(id);
  }
};

TEST_F(AboutDialog, ShowsTheBrandingAndTheVersionOrNA) {
  const struct {
    std::string version;
    QString shown;
  } cases[] = {{"2.4.1", "2.4.1"}, {"", "N/A"}};
  for (const auto& c : cases) {
    CAboutDlg dialog(english.env, c.version);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Quillet - About");
    EXPECT_EQ(Shown(&dialog, 1003), c.shown);
    EXPECT_EQ(Shown(&dialog, 1062), "Encrypted vaults for your files");
    const QFont font = FindControl(&dialog, 1062)->font();
    EXPECT_EQ(font.pixelSize(), 12);
    EXPECT_FALSE(font.bold());
    EXPECT_NE(FindControl(&dialog, 32885), nullptr);
    // Every control must carry an accessible name; on failure the unnamed ones are listed.
    EXPECT_TRUE(UnnamedControls(&dialog).isEmpty()) << UnnamedControls(&dialog).join(", ").toStdString();
    QTest::mouseClick(dialog.Control<QPushButton>(1081), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
}

TEST_F(AboutDialog, TheLinkShowsItsTargetInBlueInEveryState) {
  CAboutDlg dialog(english.env, "1.0");
  dialog.show();
  auto* link = dialog.Control<CLinkLabel>(1004);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->text(), "https://quillet.example.org/");
  EXPECT_EQ(link->toolTip(), "https://quillet.example.org/");
  const QColor blue(0, 0, 255);
  EXPECT_EQ(link->palette().color(QPalette::WindowText), blue);
  // Enter and leave events go straight to the link, so the colour is checked while hovered and
  // afterwards without moving a real pointer.
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QApplication::sendEvent(link, &enter);
  EXPECT_EQ(link->palette().color(QPalette::WindowText), blue) << "hovered";
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(link, &leave);
  EXPECT_EQ(link->palette().color(QPalette::WindowText), blue);
}

TEST_F(AboutDialog, ThePictureIsTheBrandingsPictureFile) {
  const std::string path = root.root() + "/about.png";
  QPixmap picture(40, 30);
  picture.fill(Qt::red);
  // The picture is written as a 40 × 30 file under the test's own root. The label showing that
  // same size means the dialog loaded this file.
  ASSERT_TRUE(picture.save(QString::fromStdString(path)));
  english.branding.picturePath = path;
  CAboutDlg dialog(english.env, "1.0");
  auto* label = dialog.Control<QLabel>(32885);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->pixmap().size(), QSize(40, 30));
}

}  // namespace
}  // namespace quillet::ui
