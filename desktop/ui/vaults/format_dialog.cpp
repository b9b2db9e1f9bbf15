/*
 * Builds the format dialog and runs two jobs on runner_: a look-up at open that fills the capacity
 * item and the label edit, and the format itself, started by OnStart after a Yes to the erase
 * warning. SetBusy disables the inputs and turns Close into Cancel while a job runs; Close then
 * cancels the job instead of closing, and the format's progress callback returns false once
 * cancellation is asked. Progress reaches Report as values out of 100 that drive the bar, and
 * FormatEnded reports the outcome and resets the bar.
 */
#include "desktop/ui/vaults/format_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/ui/base/qt_dispatcher.h"
#include "desktop/ui/dialogs/dialog_layout.h"
#include "platform/drive_space.h"
#include "platform/error.h"

namespace quillet::ui {

namespace {

constexpr const char* kEraseWarning =
    "WARNING: Formatting will erase ALL data on this disk.\nTo format the disk, click Yes. To quit, click No.";
constexpr const char* kFormatComplete = "Format Complete.";

}  // namespace

// Below 1024 the exact count is shown; otherwise the value is divided by 1024 until it is under
// 1024 or reaches TB, e.g. 16777216 → 16384 KB → 16.0 MB, and 1536 → 1.5 KB. Larger sizes stay in
// TB.
QString SizeText(uint64_t bytes) {
  static const char* const kUnits[] = {"bytes", "KB", "MB", "GB", "TB"};
  if (bytes < 1024) return QStringLiteral("%1 bytes").arg(bytes);
  double value = double(bytes);
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(kUnits[unit]));
}

CFormatDriveDialog::CFormatDriveDialog(const UiEnvironment& env, const CoreContext& context, DriveLetter drive,
                                       QWidget* parent)
    : CLanguageDialog(env, parent),
      prompts_(env, this),
      context_{context.backend, prompts_, context.login, context.catalogue, context.window, context.programSettings},
      drive_(drive),
      runner_(GuiThread(), prompts_, *this) {
  capacity_ = new QComboBox(this);
  // A single item that Looked relabels with the disk's size; it keeps "Unknown" while diskBytes_
  // is 0.
  capacity_->addItem(QStringLiteral("Unknown"));
  fileSystem_ = new QComboBox(this);
  for (const FileSystemChoice& choice : kFileSystemChoices) fileSystem_->addItem(QLatin1String(choice.text));
  // Index 0 is the first entry of kFileSystemChoices, ext4.
  fileSystem_->setCurrentIndex(0);
  label_ = new QLineEdit(this);
  label_->setMaxLength(32);
  quick_ = new QCheckBox(QStringLiteral("Quick Format"), this);
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 100);
  bar_->setValue(0);
  bar_->setAccessibleName(QStringLiteral("Format progress"));
  start_ = new QPushButton(QStringLiteral("Start"), this);
  close_ = new QPushButton(QStringLiteral("Close"), this);

  auto* grid = new QGridLayout;
  AddRow(grid, QStringLiteral("Capacity:"), capacity_);
  AddRow(grid, QStringLiteral("File system:"), fileSystem_);
  AddRow(grid, QStringLiteral("Volume label:"), label_);
  auto* options = new QGroupBox(QStringLiteral("Format options"), this);
  auto* optionRows = new QVBoxLayout(options);
  optionRows->addWidget(quick_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(options);
  layout->addWidget(bar_);
  layout->addLayout(ButtonRow(start_, close_));
  connect(start_, &QPushButton::clicked, this, &CFormatDriveDialog::OnStart);
  connect(close_, &QPushButton::clicked, this, &CFormatDriveDialog::OnClose);
  Translate();
  setWindowTitle(QStringLiteral("Format %1").arg(ToQ(drive.Drive())));
  setMinimumWidth(300);

  // The disk's size and its present label, read off the GUI thread.
  JobWork look = [this, backend = &context_.backend, drive](JobContext&) {
    platform::GetVaultDiskSize(drive.ascii(), &diskBytes_);
    backend->GetVolumeLabel(drive, &currentLabel_);
  };
  // Busy during the look-up so Start cannot be pressed; if the job cannot start the inputs are
  // enabled at once.
  SetBusy(true);
  if (!runner_.Start(std::move(look), [this] { Looked(); })) SetBusy(false);
}

CFormatDriveDialog::~CFormatDriveDialog() = default;

QString CFormatDriveDialog::CapacityText() const { return capacity_->currentText(); }

void CFormatDriveDialog::Looked() {
  SetBusy(false);
  if (diskBytes_ != 0) capacity_->setItemText(0, SizeText(diskBytes_));
  // Only an empty edit takes the current label, so text already typed is kept.
  if (label_->text().isEmpty()) label_->setText(ToQ(currentLabel_));
}

void CFormatDriveDialog::SetBusy(bool busy) {
  // The casts give the initializer list one element type.
  for (QWidget* widget : {static_cast<QWidget*>(fileSystem_), static_cast<QWidget*>(label_),
                          static_cast<QWidget*>(quick_), static_cast<QWidget*>(start_)}) {
    widget->setEnabled(!busy);
  }
  close_->setText(busy ? QStringLiteral("Cancel") : QStringLiteral("Close"));
}

bool CFormatDriveDialog::OnStart() {
  // Also refused during the opening look-up.
  if (runner_.Running()) return false;
  if (!prompts_.AskYesNo(Message::FromText(kEraseWarning, CaptionRole::Warning, MessageIcon::Warning))) return false;
  // currentIndex() is -1 when nothing is selected; clamping to 0 falls back to ext4.
  const int index = std::max(0, fileSystem_->currentIndex());
  const std::string fileSystem = kFileSystemChoices[index].formatName;
  const std::string label = FromQ(label_->text());
  const bool quick = quick_->isChecked();
  const std::string stage = "Formatting " + drive_.Drive() + " (" + fileSystem + ")";
  // Captures copies of the settings rather than widgets, so the worker never touches the GUI; the
  // result goes to status_ through a pointer.
  JobWork format = [backend = &context_.backend, drive = drive_, fileSystem, label, quick, stage,
                    status = &status_](JobContext& job) {
    *status = backend->FormatVolume(drive, fileSystem, label, quick, [&](uint32_t percent) {
      // Each percent goes to the sink as done out of 100, and the callback returns false once the
      // user has asked to cancel.
      job.progress.Report({stage, percent, 100});
      return !job.cancel.Cancelled();
    });
  };
  // Reset before starting so Status() reflects only this format.
  status_ = 0;
  bar_->setValue(0);
  SetBusy(true);
  if (!runner_.Start(std::move(format), [this] { FormatEnded(); })) {
    SetBusy(false);
    return false;
  }
  return true;
}

void CFormatDriveDialog::Report(const JobProgress& progress) {
  // Only reports out of 100 move the bar; any other total is ignored.
  if (progress.total == 100) bar_->setValue(int(progress.done));
}

void CFormatDriveDialog::FormatEnded() {
  SetBusy(false);
  if (status_ == 0) {
    formatted_ = true;
    bar_->setValue(100);
    prompts_.ShowMessage(Message::FromText(kFormatComplete, CaptionRole::Information, MessageIcon::Information));
  } else if (status_ != platform::ERROR_CANCELLED) {
    prompts_.ShowMessage(Message::FromError(status_));
  }
  // The bar returns to 0 in every case, after the message.
  bar_->setValue(0);
}

void CFormatDriveDialog::OnClose() {
  // While a job runs, Close asks it to stop and the dialog stays open until the job ends.
  if (runner_.Running()) {
    runner_.Cancel();
    return;
  }
  CLanguageDialog::reject();
}

// Escape and the window's close go through OnClose, so they cancel a running job rather than close
// over it.
void CFormatDriveDialog::reject() { OnClose(); }

bool RunFormatDialog(const UiEnvironment& env, const CoreContext& context, DriveLetter drive, QWidget* parent) {
  CFormatDriveDialog dialog(env, context, drive, parent);
  dialog.exec();
  // True if any format during this session succeeded, even when a later one failed.
  return dialog.Formatted();
}

}  // namespace quillet::ui
