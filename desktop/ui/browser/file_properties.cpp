/*
 * Builds a read-only properties dialog for one or more native paths, one labelled row per field.
 * Single-item rows come from QFileInfo for names, dates and link targets, and from
 * platform::QueryFileInfo for kind, size, modification time and mode. For a folder or several
 * items, Size and Contains start as placeholders while a JobRunner computes Totals on a worker;
 * its completion stores them, clears the counting flag and rewrites both rows. The dialog serves
 * as the runner's prompts and progress sink, whose overrides do nothing.
 */
#include "desktop/ui/browser/file_properties.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPushButton>
#include <QVBoxLayout>
#include <map>

#include "desktop/ui/base/accessibility.h"
#include "desktop/ui/base/qt_dispatcher.h"
#include "desktop/ui/browser/file_size_text.h"
#include "platform/directory.h"
#include "platform/file_info.h"

namespace quillet::ui {
namespace {

QString PermissionText(uint32_t mode) {
  QString text;
  const char letters[] = "rwxrwxrwx";
  // Bit 0 tests 0400 (owner read) and bit 8 tests 01 (others execute); mode 0100644 gives
  // rw-r--r-- (0644), the octal part keeping the low twelve bits padded to four digits.
  for (int bit = 0; bit < 9; ++bit) text += (mode & (0400u >> bit)) ? QChar::fromLatin1(letters[bit]) : u'-';
  return QStringLiteral("%1 (%2)").arg(text).arg(mode & 07777, 4, 8, QChar(u'0'));
}

QString DateText(const QDateTime& time) {
  return time.isValid() ? QLocale().toString(time, QLocale::LongFormat) : QString();
}

// Folders given themselves are not counted: the sheet tells what they contain.
void CountTree(const std::string& path, CFileProperties::Totals* totals, const CancelToken* cancel, bool given) {
  // Cancellation is checked at every entry, so a cancelled count stops descending but keeps what
  // it already added.
  if (cancel != nullptr && cancel->Cancelled()) return;
  platform::FileInfo info;
  // Entries whose information cannot be read, and folders that cannot be listed, are skipped
  // without counting.
  if (platform::QueryFileInfo(path, false, &info) != 0) return;
  // Anything that is not a directory, links included, counts as a file with its own reported size.
  if (info.kind != platform::FileKind::Directory) {
    ++totals->files;
    totals->bytes += info.size;
    return;
  }
  // Example: one given folder holding a file and a sub-folder with two files counts 3 files and 1
  // folder.
  if (!given) ++totals->folders;
  std::vector<platform::DirectoryEntry> entries;
  if (platform::ListDirectory(path, &entries) != 0) return;
  for (const auto& entry : entries) {
    if (entry.name == "." || entry.name == "..") continue;
    CountTree(path + "/" + entry.name, totals, cancel, false);
  }
}

}  // namespace

CFileProperties::CFileProperties(const UiEnvironment& env, const QStringList& paths, QWidget* parent)
    : QDialog(parent), env_(env), paths_(paths) {
  setObjectName(QStringLiteral("fileProperties"));
  auto* layout = new QVBoxLayout(this);
  form_ = new QFormLayout;
  layout->addLayout(form_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  const QFileInfo first(paths.value(0));
  platform::FileInfo info;
  const bool known = platform::QueryFileInfo(paths.value(0).toStdString(), false, &info) == 0;
  const bool folder = known && info.kind == platform::FileKind::Directory;
  // Several items always get the counted Size and Contains rows, even when all of them are files.
  folderOrMany_ = folder || paths.size() > 1;
  if (paths.size() == 1) {
    setWindowTitle(QStringLiteral("%1 Properties").arg(first.fileName()));
    AddField(QStringLiteral("Name"), first.fileName());
    QString type;
    if (folder) type = QStringLiteral("Folder");
    else if (known && info.kind == platform::FileKind::SymbolicLink) type = QStringLiteral("Link to %1").arg(first.symLinkTarget());
    else type = QMimeDatabase().mimeTypeForFile(first.filePath(), QMimeDatabase::MatchExtension).comment();
    AddField(QStringLiteral("Type"), type);
    AddField(QStringLiteral("Location"), first.absolutePath());
  } else {
    setWindowTitle(QStringLiteral("%1 items Properties").arg(paths.size()));
    AddField(QStringLiteral("Name"), QStringLiteral("%1 items").arg(paths.size()));
    AddField(QStringLiteral("Location"), first.absolutePath());
  }
  // A single file's size is shown at once; a file whose information could not be read shows zero
  // bytes.
  AddField(QStringLiteral("Size"), folderOrMany_ ? QStringLiteral("Counting...") : SizeText(known ? info.size : 0));
  if (folderOrMany_) AddField(QStringLiteral("Contains"), QStringLiteral("Counting..."));
  if (paths.size() == 1 && known) {
    AddField(QStringLiteral("Modified"), DateText(QDateTime::fromSecsSinceEpoch(info.modifiedUnixSeconds)));
    AddField(QStringLiteral("Accessed"), DateText(first.lastRead()));
    AddField(QStringLiteral("Created"), DateText(first.birthTime()));
    AddField(QStringLiteral("Permissions"), PermissionText(info.unixMode));
  }
  NameControls(this);

  if (folderOrMany_) {
    counting_ = true;
    runner_ = std::make_unique<JobRunner>(GuiThread(), *static_cast<UserPrompts*>(this), *static_cast<ProgressSink*>(this));
    auto result = std::make_shared<Totals>();
    // The worker gets its own copy of the paths and writes only into the shared result, which the
    // completion then copies into totals_.
    const QStringList counted = paths_;
    runner_->Start([result, counted](JobContext& context) { *result = Count(counted, &context.cancel); },
                   [this, result] {
                     totals_ = *result;
                     counting_ = false;
                     ShowTotals();
                   });
  }
}

CFileProperties::~CFileProperties() = default;

void CFileProperties::AddField(const QString& field, const QString& text) {
  auto* value = new QLabel(text, this);
  value->setObjectName(field);
  value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  value->setAccessibleName(field);
  form_->addRow(field + u':', value);
  // Keys labels by field name so that FieldText and ShowTotals can find them; a field added twice
  // keeps only the later label in the map.
  fields_[field] = value;
}

void CFileProperties::ShowTotals() {
  // Runs only for sheets that added Size and Contains, since those are the only sheets that start
  // a count.
  fields_[QStringLiteral("Size")]->setText(SizeText(totals_.bytes));
  fields_[QStringLiteral("Contains")]->setText(
      QStringLiteral("%1 files, %2 folders").arg(totals_.files).arg(totals_.folders));
}

QString CFileProperties::FieldText(const QString& field) const {
  const auto found = fields_.find(field);
  return found == fields_.end() ? QString() : found->second->text();
}

bool CFileProperties::Counting() const { return counting_; }

CFileProperties::Totals CFileProperties::Count(const QStringList& paths, const CancelToken* cancel) {
  Totals totals;
  for (const QString& path : paths) CountTree(path.toStdString(), &totals, cancel, true);
  return totals;
}

QString CFileProperties::SizeText(uint64_t bytes) {
  // Example: 2048 bytes gives 2.000 KB (2,048 bytes) in an English locale; the byte count follows
  // the user's locale, while the short form does not.
  return QStringLiteral("%1 (%2 bytes)").arg(FormatFileSize(bytes), QLocale().toString(qulonglong(bytes)));
}

}  // namespace quillet::ui
