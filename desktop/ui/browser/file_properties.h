// The properties sheet of files and folders: name, type, location, size (for folders and for
// several items with what they contain, counted on a worker), the dates and the permissions.
#pragma once

#include <QDialog>
#include <QStringList>
#include <cstdint>
#include <map>
#include <memory>

#include "desktop/app/job.h"
#include "desktop/ui/base/ui_environment.h"

class QFormLayout;
class QLabel;

namespace quillet::ui {

class CFileProperties : public QDialog, private UserPrompts, private ProgressSink {
  Q_OBJECT
 public:
  // Native paths; at least one.
  CFileProperties(const UiEnvironment& env, const QStringList& paths, QWidget* parent = nullptr);
  ~CFileProperties() override;

  // What the sheet shows, by field name ("Name", "Type", "Location", "Size", "Contains",
  // "Modified", "Accessed", "Created", "Permissions"); empty when the field is not shown.
  QString FieldText(const QString& field) const;
  // True while sizes are still being counted.
  bool Counting() const;

  // The totals of a tree of paths: bytes of files (links counted as themselves, never followed),
  // files and folders: the files given and everything below the folders given.
  struct Totals {
    uint64_t bytes = 0;
    uint64_t files = 0;
    uint64_t folders = 0;
  };
  static Totals Count(const QStringList& paths, const CancelToken* cancel = nullptr);
  static QString SizeText(uint64_t bytes);

 private:
  void AddField(const QString& field, const QString& text);
  void ShowTotals();

  void ShowMessage(const Message&) override {}
  bool AskYesNo(const Message&) override { return false; }
  std::optional<PasswordEntry> AskPassword(PasswordDialog) override { return std::nullopt; }
  std::optional<std::string> ChoosePath(PathDialog, const std::string&) override { return std::nullopt; }
  void Report(const JobProgress&) override {}

  const UiEnvironment& env_;
  QStringList paths_;
  bool folderOrMany_ = false;
  std::map<QString, QLabel*> fields_;
  QFormLayout* form_ = nullptr;
  Totals totals_;
  bool counting_ = false;
  std::unique_ptr<JobRunner> runner_;
};

}  // namespace quillet::ui
