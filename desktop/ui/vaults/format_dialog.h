// The format dialog of a vault drive, in place of the shell's: capacity, file system (ext4, the
// system's own, by default; NTFS and FAT for vaults that other systems open), volume label and
// quick format; Start formats through the driver on a worker with a progress bar, Close closes (or
// stops a format under way).
#pragma once

#include <string>

#include "desktop/app/core_context.h"
#include "desktop/app/job.h"
#include "desktop/ui/base/language_dialog.h"
#include "desktop/ui/vaults/vault_prompts.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace quillet::ui {

// The file systems offered, in the list's order, with the names FormatVolume takes.
struct FileSystemChoice {
  const char* text;        // what the list shows
  const char* formatName;  // platform/format_volume.h
};
inline constexpr FileSystemChoice kFileSystemChoices[] = {
    {"ext4 (Default)", "ext4"}, {"NTFS", "ntfs"}, {"FAT", "FAT"}};

class CFormatDriveDialog : public CLanguageDialog, private ProgressSink {
  Q_OBJECT
 public:
  // `context`'s backend must outlive the dialog. The disk's size and the current label are read
  // on a worker as the dialog opens.
  CFormatDriveDialog(const UiEnvironment& env, const CoreContext& context, DriveLetter drive, QWidget* parent = nullptr);
  ~CFormatDriveDialog() override;

  // Start: asks whether to erase the drive, then formats it with the chosen settings. False when
  // nothing was started (the user said No, or a format or the first look-up is under way).
  bool OnStart();
  // Close: stops a format under way (the drive is left without a file system), else closes.
  void OnClose();
  bool Busy() const { return runner_.Running(); }
  // At least one format finished here without an error.
  bool Formatted() const { return formatted_; }
  // The last format's status (0, ERROR_CANCELLED or the driver's error).
  uint32_t Status() const { return status_; }

  QComboBox* fileSystemList() const { return fileSystem_; }
  QLineEdit* labelEdit() const { return label_; }
  QCheckBox* quickBox() const { return quick_; }
  QProgressBar* progressBar() const { return bar_; }
  QString CapacityText() const;

  void reject() override;

 private:
  void Report(const JobProgress& progress) override;
  void Looked();
  void FormatEnded();
  void SetBusy(bool busy);

  VaultPrompts prompts_;
  CoreContext context_;
  const DriveLetter drive_;
  uint64_t diskBytes_ = 0;
  std::string currentLabel_;
  uint32_t status_ = 0;
  bool formatted_ = false;
  QComboBox* capacity_;
  QComboBox* fileSystem_;
  QLineEdit* label_;
  QCheckBox* quick_;
  QProgressBar* bar_;
  QPushButton* start_;
  QPushButton* close_;
  JobRunner runner_;
};

// The tree's Format (and the wizard's manual format): the format dialog over `parent`, returning
// once it is closed; true when the drive was formatted.
bool RunFormatDialog(const UiEnvironment& env, const CoreContext& context, DriveLetter drive, QWidget* parent);

// Bytes as the drive windows show them: "16.0 MB" (binary multiples, one decimal).
QString SizeText(uint64_t bytes);

}  // namespace quillet::ui
