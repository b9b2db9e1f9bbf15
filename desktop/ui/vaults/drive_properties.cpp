/*
 * Builds a vault drive's properties sheet: a label edit, read-only value labels with colour
 * swatches, and a CSpacePie. The constructor fills the image and method from the catalogue, then
 * starts one job on runner_ that reads the volume label and the drive's space into members;
 * ShowLoaded shows them back on the GUI thread. OK compares the edited label with the one read: an
 * unchanged label just accepts, and a changed one is set by a second job whose status LabelSet
 * turns into accept or an error message. While either job runs, OK and Cancel do nothing, so the
 * dialog is not closed under a job that writes into it.
 */
#include "desktop/ui/vaults/drive_properties.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/text.h"
#include "desktop/ui/base/qt_dispatcher.h"
#include "desktop/ui/dialogs/dialog_layout.h"
#include "desktop/ui/vaults/format_dialog.h"
#include "platform/error.h"

namespace quillet::ui {

namespace {

const QColor kUsedColour(0, 0, 255);
const QColor kFreeColour(255, 0, 255);

// "16,777,216 bytes   16.0 MB"
QString BytesText(uint64_t bytes) {
  // The exact count grouped by the user's locale, then SizeText's binary-rounded figure.
  return QStringLiteral("%1 bytes   %2").arg(QLocale().toString(qulonglong(bytes)), SizeText(bytes));
}

// A value on the sheet, named for screen readers after its row.
QLabel* ValueLabel(const QString& name, QWidget* parent) {
  auto* value = new QLabel(parent);
  // Selectable so the values can be copied; they are never editable.
  value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  value->setAccessibleName(name);
  return value;
}

// A 12×12 filled square in a label, the key that ties a row to its colour in the pie.
QLabel* Swatch(const QColor& colour, QWidget* parent) {
  auto* swatch = new QLabel(parent);
  QPixmap square(12, 12);
  square.fill(colour);
  swatch->setPixmap(square);
  return swatch;
}

}  // namespace

// ---- CSpacePie ----

CSpacePie::CSpacePie(QWidget* parent) : QWidget(parent) {
  setMinimumSize(80, 80);
  setAccessibleName(QStringLiteral("Used and free space"));
}

// Stores the figures and schedules a repaint; ShowLoaded passes (0, 0) when the space could not be
// read.
void CSpacePie::SetSpace(uint64_t used, uint64_t capacity) {
  used_ = used;
  capacity_ = capacity;
  update();
}

void CSpacePie::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The smaller side minus 4 leaves a 2-pixel margin all round so the 1-pixel pen is not clipped;
  // the circle is centred, e.g. 80×80 gives a 76-pixel circle at (2, 2).
  const int side = std::min(width(), height()) - 4;
  const QRectF circle((width() - side) / 2.0, (height() - side) / 2.0, side, side);
  painter.setPen(QPen(Qt::black, 1));
  // A capacity of 0 means the space is unknown, and returning here also keeps the division below
  // from dividing by zero; the pie is a plain disc in the button colour.
  if (capacity_ == 0) {
    painter.setBrush(palette().color(QPalette::Button));
    painter.drawEllipse(circle);
    return;
  }
  // Qt's angles are in sixteenths of a degree; the used share starts at the top, clockwise.
  const int used = int(5760.0 * double(std::min(used_, capacity_)) / double(capacity_));
  // The whole disc is painted as free first and the used wedge is drawn over it; e.g. used =
  // capacity/4 gives 1440 sixteenths, a 90° wedge. Clamping used to capacity keeps the span at
  // most one full turn (5760).
  painter.setBrush(kFreeColour);
  painter.drawEllipse(circle);
  // A share under one sixteenth of a degree rounds to 0 and draws no wedge; the negative span runs
  // clockwise from the top (90 × 16).
  if (used > 0) {
    painter.setBrush(kUsedColour);
    painter.drawPie(circle, 90 * 16, -used);
  }
}

// ---- CDriveProperties ----

CDriveProperties::CDriveProperties(const UiEnvironment& env, const CoreContext& context, DriveLetter drive,
                                   QWidget* parent)
    : CLanguageDialog(env, parent),
      prompts_(env, this),
      context_{context.backend, prompts_, context.login, context.catalogue, context.window, context.programSettings},
      drive_(drive),
      runner_(GuiThread(), prompts_, *this) {
  label_ = new QLineEdit(this);
  label_->setMaxLength(32);
  fileSystem_ = ValueLabel(QStringLiteral("File system"), this);
  used_ = ValueLabel(QStringLiteral("Used space"), this);
  free_ = ValueLabel(QStringLiteral("Free space"), this);
  capacity_ = ValueLabel(QStringLiteral("Capacity"), this);
  image_ = ValueLabel(QStringLiteral("Image file"), this);
  image_->setWordWrap(true);
  method_ = ValueLabel(QStringLiteral("Encryption method"), this);
  pie_ = new CSpacePie(this);
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);

  auto* grid = new QGridLayout;
  AddRow(grid, QStringLiteral("Label:"), label_);
  auto* type = ValueLabel(QStringLiteral("Type"), this);
  type->setText(QStringLiteral("Encrypted vault"));
  AddRow(grid, QStringLiteral("Type:"), type);
  AddRow(grid, QStringLiteral("File system:"), fileSystem_);
  // The row index is taken before AddRow so the swatch goes into column 2 of that row, beside its
  // value.
  const int usedRow = grid->rowCount();
  AddRow(grid, QStringLiteral("Used space:"), used_);
  grid->addWidget(Swatch(kUsedColour, this), usedRow, 2);
  const int freeRow = grid->rowCount();
  AddRow(grid, QStringLiteral("Free space:"), free_);
  grid->addWidget(Swatch(kFreeColour, this), freeRow, 2);
  AddRow(grid, QStringLiteral("Capacity:"), capacity_);
  auto* pieRow = new QHBoxLayout;
  pieRow->addStretch(1);
  pieRow->addWidget(pie_);
  pieRow->addWidget(new QLabel(QStringLiteral("Drive %1").arg(ToQ(drive.Drive())), this));
  pieRow->addStretch(1);
  auto* vault = new QGridLayout;
  AddRow(vault, QStringLiteral("Image file:"), image_);
  AddRow(vault, QStringLiteral("Encryption method:"), method_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(pieRow);
  layout->addLayout(vault);
  layout->addLayout(ButtonRow(ok_, cancel_));
  connect(ok_, &QPushButton::clicked, this, &CDriveProperties::OnOk);
  connect(cancel_, &QPushButton::clicked, this, &CDriveProperties::reject);
  Translate();
  setWindowTitle(QStringLiteral("%1 Properties").arg(ToQ(drive.Drive())));
  setMinimumWidth(380);

  // The catalogue's entry of the drive: its image and method.
  const QString notAvailable = env.Text(kNotAvailable);
  // Both stay N/A when no catalogue entry has this drive, and the method also stays N/A when the
  // entry's encryption is empty.
  image_->setText(notAvailable);
  method_->setText(notAvailable);
  // The first entry for the drive wins; later ones are not looked at.
  for (const CatalogueEntry& entry : context_.catalogue.LoadAll()) {
    if (entry.drive() != drive) continue;
    image_->setText(QString::fromStdU16String(entry.realPath));
    if (!entry.encryption.empty()) method_->setText(QString::fromStdU16String(entry.encryption));
    break;
  }

  // Runs on the worker and writes label_text_, spaceStatus_ and space_ straight into the dialog;
  // only ShowLoaded reads them, after the job ends. GetVolumeLabel's result is not checked here.
  JobWork look = [this, backend = &context_.backend, drive](JobContext&) {
    backend->GetVolumeLabel(drive, &label_text_);
    spaceStatus_ = platform::GetDriveSpace(drive.NativeRoot(), &space_);
  };
  // OK stays disabled until the look-up ends; if the job cannot start, OK is enabled at once, the
  // values stay blank and Loaded() stays false.
  ok_->setEnabled(false);
  if (!runner_.Start(std::move(look), [this] { ShowLoaded(); })) ok_->setEnabled(true);
}

CDriveProperties::~CDriveProperties() = default;

void CDriveProperties::ShowLoaded() {
  loaded_ = true;
  ok_->setEnabled(true);
  label_->setText(ToQ(label_text_));
  // A nonzero status means the space read failed: all four values read N/A and the pie shows the
  // empty disc.
  if (spaceStatus_ != 0) {
    const QString notAvailable = env().Text(kNotAvailable);
    for (QLabel* value : {fileSystem_, used_, free_, capacity_}) value->setText(notAvailable);
    pie_->SetSpace(0, 0);
    return;
  }
  // Free space is clamped to capacity so the unsigned subtraction cannot wrap; e.g. capacity 100
  // and free 120 give used 0 rather than a huge number.
  const uint64_t used = space_.capacity - std::min(space_.freeBytes, space_.capacity);
  fileSystem_->setText(ToQ(space_.fileSystem));
  used_->setText(BytesText(used));
  free_->setText(BytesText(space_.freeBytes));
  capacity_->setText(BytesText(space_.capacity));
  pie_->SetSpace(used, space_.capacity);
}

bool CDriveProperties::OnOk() {
  // Refused while the look-up or a relabel runs; false tells the caller nothing was started.
  if (runner_.Running()) return false;
  const std::string label = FromQ(label_->text());
  // Compared with the label read on open, so an untouched edit closes without writing to the
  // volume.
  if (label == label_text_) {
    accept();
    return true;
  }
  // Captures copies and pointers rather than widgets; the status lands in labelStatus_ for
  // LabelSet to read once the job ends.
  JobWork relabel = [backend = &context_.backend, drive = drive_, label, status = &labelStatus_](JobContext&) {
    *status = backend->SetVolumeLabel(drive, label);
  };
  // Both buttons are off while the label is set; reject() also refuses, since Escape and the
  // window's close bypass the buttons.
  ok_->setEnabled(false);
  cancel_->setEnabled(false);
  if (!runner_.Start(std::move(relabel), [this] { LabelSet(); })) {
    ok_->setEnabled(true);
    cancel_->setEnabled(true);
    return false;
  }
  return true;
}

void CDriveProperties::LabelSet() {
  ok_->setEnabled(true);
  cancel_->setEnabled(true);
  if (labelStatus_ == 0) {
    // Records the text now on the volume before the sheet closes.
    label_text_ = FromQ(label_->text());
    accept();
    return;
  }
  // On failure the error is shown, the sheet stays open, and focus returns to the edit for another
  // try.
  prompts_.ShowMessage(Message::FromError(labelStatus_));
  label_->setFocus();
}

void CDriveProperties::reject() {
  // Every close path is refused while a job runs, because the job writes into this dialog's
  // members.
  if (runner_.Running()) return;
  CLanguageDialog::reject();
}

QString CDriveProperties::FileSystemText() const { return fileSystem_->text(); }
QString CDriveProperties::CapacityText() const { return capacity_->text(); }
QString CDriveProperties::UsedText() const { return used_->text(); }
QString CDriveProperties::FreeText() const { return free_->text(); }
QString CDriveProperties::ImageText() const { return image_->text(); }
QString CDriveProperties::MethodText() const { return method_->text(); }

// exec() blocks until the sheet closes; the sheet lives on the stack and is destroyed on return.
void RunDriveProperties(const UiEnvironment& env, const CoreContext& context, DriveLetter drive, QWidget* parent) {
  CDriveProperties sheet(env, context, drive, parent);
  sheet.exec();
}

}  // namespace quillet::ui
