/*
 * Builds the About box: the picture at the top left, then the description, link and version
 * stacked to its right, with an OK button below. After Translate() the texts are filled from the
 * environment's branding and the installer's version.
 */
#include "desktop/ui/dialogs/about_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/ui/controls/link_label.h"
#include "desktop/ui/dialogs/dialog_layout.h"

namespace quillet::ui {

namespace {

// The About box draws its link in plain blue whether it is hovered or visited.
class AboutLink final : public CLinkLabel {
 public:
  explicit AboutLink(QWidget* parent) : CLinkLabel(parent) { KeepBlue(); }

 protected:
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::PaletteChange) KeepBlue();
    CLinkLabel::changeEvent(event);
  }

 private:
  // setPalette raises a PaletteChange event of its own. The early return when the text is already
  // blue keeps changeEvent from setting the palette again and again.
  void KeepBlue() {
    static const QColor kBlue(0, 0, 255);
    if (palette().color(QPalette::WindowText) == kBlue) return;
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, kBlue);
    setPalette(colours);
  }
};

}  // namespace

CAboutDlg::CAboutDlg(const UiEnvironment& env, const std::string& version, QWidget* parent)
    : CLanguageDialog(env, parent) {
  auto* picture = WithId(new QLabel(this), kPicture);
  auto* description = WithId(new QLabel(this), kDescription);
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(kDescriptionPixels);
  font.setWeight(QFont::Normal);
  description->setFont(font);
  description->setWordWrap(true);
  auto* link = WithId(new AboutLink(this), kLink);
  auto* versionText = WithId(new QLabel(this), kVersion);
  // Plain text makes the branding strings display as they are, not as rich text.
  for (QLabel* text : {description, static_cast<QLabel*>(link), versionText}) text->setTextFormat(Qt::PlainText);
  auto* ok = WithId(new QPushButton(QStringLiteral("OK"), this), kOk);
  ok->setDefault(true);

  auto* texts = new QVBoxLayout;
  texts->addWidget(description);
  texts->addWidget(link);
  texts->addWidget(versionText);
  texts->addStretch(1);
  auto* body = new QHBoxLayout;
  // The picture keeps its natural width and is aligned to the top; the text column takes the rest
  // of the width.
  body->addWidget(picture, 0, Qt::AlignTop);
  body->addLayout(texts, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  Translate();
  const Branding& branding = env.branding();
  setWindowTitle(env.DialogCaption(kCaption));
  // With an empty picture path the label is left without a pixmap.
  if (!branding.picturePath.empty()) picture->setPixmap(QPixmap(ToQ(branding.picturePath)));
  description->setText(ToQ(branding.description));
  link->setText(ToQ(branding.link));
  // The link shows its target address as its label.
  link->SetTarget(ToQ(branding.link));
  // An empty version shows the kNoVersion string instead.
  versionText->setText(version.empty() ? env.Text(kNoVersion) : ToQ(version));
}

}  // namespace quillet::ui
