/*
 * Drives CLinkLabel and CLinkStatic with mouse and key events. UrlCatcher takes over
 * QDesktopServices for one scheme, so opened URLs are recorded instead of launched. BoxRecorder
 * hooks message boxes, so a failure is checked as a request. The tests cover the colour order of
 * visited, hover and normal, notify-parent clicks that emit Clicked instead of opening, the
 * information box for a target that cannot be opened, and what each link kind does on a click.
 */
#include "desktop/ui/controls/link_label.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <vector>

#include "desktop/ui/base/message_box.h"
#include "tests/support/ui_english.h"

namespace quillet::ui {
namespace {

// Takes the desktop's "open" for one scheme and records what was opened.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  // setUrlHandler calls Open by name, so Open must remain a slot. The destructor removes the
  // handler, so later code opens that scheme normally again.
  explicit UrlCatcher(const QString& scheme) : scheme_(scheme) { QDesktopServices::setUrlHandler(scheme, this, "Open"); }
  ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(scheme_); }
  QList<QUrl> opened;
 public slots:
  void Open(const QUrl& url) { opened << url; }

 private:
  QString scheme_;
};

class BoxRecorder {
 public:
  BoxRecorder() {
    // Replaces the global message box hook for the recorder's lifetime and restores the previous
    // hook on destruction. Every box is recorded and answered true.
    previous_ = SetMessageBoxHook([this](const MessageBoxRequest& r) {
      boxes.push_back(r);
      return true;
    });
  }
  ~BoxRecorder() { SetMessageBoxHook(previous_); }
  std::vector<MessageBoxRequest> boxes;

 private:
  MessageBoxHook previous_;
};

TEST(LinkLabel, VisitedWinsOverHoverAndHoverOverNormal) {
  UrlCatcher catcher(QStringLiteral("https"));
  CLinkLabel label;
  label.setText(QStringLiteral("www.example.com"));
  label.SetTarget(QStringLiteral("https://www.example.com/"));
  EXPECT_TRUE(label.font().underline());
  EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(label.toolTip(), QStringLiteral("https://www.example.com/"));
  EXPECT_EQ(label.CurrentColour(), QColor(0, 0, 255));

  // Sending a QEnterEvent directly puts the label in its hover state without moving a real
  // pointer.
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QCoreApplication::sendEvent(&label, &enter);
  EXPECT_EQ(label.CurrentColour(), QColor(255, 0, 0));
  EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(255, 0, 0)) << "drawn in that colour";

  // The click opens the target, which reaches the https handler above.
  QTest::mouseClick(&label, Qt::LeftButton);
  EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl(QStringLiteral("https://www.example.com/"))});
  EXPECT_TRUE(label.visited());
  EXPECT_EQ(label.CurrentColour(), QColor(5, 34, 143)) << "still under the pointer";
  QEvent leave(QEvent::Leave);
  // Leaving does not bring the hover colour back: once visited, the colour stays the visited one.
  QCoreApplication::sendEvent(&label, &leave);
  EXPECT_EQ(label.CurrentColour(), QColor(5, 34, 143));

  // Notify-parent sends the click instead of opening, and is then visited too.
  CLinkLabel notifying;
  notifying.SetTarget(QStringLiteral("https://elsewhere.example/"));
  notifying.SetNotifyParent(true);
  QSignalSpy clicked(&notifying, &CLinkLabel::Clicked);
  QTest::mouseClick(&notifying, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 1);
  // Still one URL: notifying did not open its target.
  EXPECT_EQ(catcher.opened.size(), 1);
  EXPECT_TRUE(notifying.visited());
}

TEST(LinkStatic, ATargetThatCannotBeOpenedIsNamedInAnInformationBox) {
  test::EnglishUi ui;
  BoxRecorder recorder;
  QWidget toggled;
  int dialogs = 0, messages = 0;
  CLinkStatic link(ui.env);
  link.setText(QStringLiteral("Open the folder"));
  // This path does not exist, so the click raises one box naming it and the link stays unvisited.
  link.SetTarget(QStringLiteral("/nonexistent/quillet/vault.cfx"));
  link.SetToggledWindow(&toggled);
  link.SetDialog([&] { ++dialogs; });
  link.SetClickMessage([&] { ++messages; });
  EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);

  QTest::mouseClick(&link, Qt::LeftButton);
  ASSERT_EQ(recorder.boxes.size(), 1u);
  EXPECT_EQ(recorder.boxes[0].text, QStringLiteral("Unable to open /nonexistent/quillet/vault.cfx."));
  EXPECT_EQ(recorder.boxes[0].caption, ui.env.Caption(CaptionRole::Information));
  EXPECT_FALSE(recorder.boxes[0].yesNo);
  EXPECT_FALSE(link.visited());
  // While unvisited, the link keeps drawing in the default normal colour.
  EXPECT_EQ(link.palette().color(QPalette::WindowText), QColor(0, 0, 255));
  // The window is toggled and the dialog run first; the message is sent last, whatever happened.
  EXPECT_TRUE(toggled.isVisible());
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(messages, 1);

  UrlCatcher catcher(QStringLiteral("https"));
  link.SetTarget(QStringLiteral("https://quillet.example/help"));
  // After a visit, the second colour is the text colour and the third the background; the first is
  // not checked here.
  link.SetColours(QColor(1, 2, 3), QColor(4, 5, 6), QColor(7, 8, 9));
  // A Space key activates the link just as a click does.
  QTest::keyClick(&link, Qt::Key_Space);
  EXPECT_EQ(recorder.boxes.size(), 1u);
  EXPECT_EQ(catcher.opened.size(), 1);
  EXPECT_TRUE(link.visited());
  // The second activation toggles the window back to hidden.
  EXPECT_FALSE(toggled.isVisible());
  EXPECT_EQ(link.palette().color(QPalette::WindowText), QColor(4, 5, 6));
  EXPECT_EQ(link.grab().toImage().pixel(0, 0), qRgb(7, 8, 9)) << "background colour";
}

TEST(LinkStatic, KindsOtherThanLinkDoOnlyTheirOwnThing) {
  test::EnglishUi ui;
  BoxRecorder recorder;
  UrlCatcher catcher(QStringLiteral("https"));
  QWidget toggled;
  CLinkStatic notify(ui.env);
  // NotifyParent only emits Clicked: the toggled window stays hidden even though one is set.
  notify.SetKind(CLinkStatic::NotifyParent);
  notify.SetToggledWindow(&toggled);
  EXPECT_EQ(notify.cursor().shape(), Qt::PointingHandCursor) << "a hand without a target";
  QSignalSpy clicked(&notify, &CLinkStatic::Clicked);
  QTest::mouseClick(&notify, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_FALSE(toggled.isVisible());

  CLinkStatic minimized(ui.env);
  minimized.SetKind(CLinkStatic::LinkMinimized);
  minimized.SetTarget(QStringLiteral("/nonexistent/quillet/readme.html"));
  QTest::mouseClick(&minimized, Qt::LeftButton);
  EXPECT_TRUE(recorder.boxes.empty()) << "kind 1 opens without a message";

  CLinkStatic plain(ui.env);
  // With no target and the default kind, the cursor stays an arrow.
  EXPECT_EQ(plain.cursor().shape(), Qt::ArrowCursor);
}

}  // namespace
}  // namespace quillet::ui

#include "link_label_test.moc"
