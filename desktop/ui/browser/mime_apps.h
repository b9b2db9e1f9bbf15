// The desktop's applications for a file type, as the freedesktop.org MIME associations give
// them: the .desktop files under the XDG data folders (their MimeType= lines) and mimeapps.list
// in the XDG config and data folders (Default Applications, Added and Removed Associations).
// The browser's "Open With" menu lists them and launches the chosen one with the file.
#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <set>
#include <vector>

namespace quillet::ui {

struct DesktopApplication {
  QString id;    // "org.example.Viewer.desktop"
  QString name;  // Name=
  QString icon;  // Icon=
  QString exec;  // Exec=, unescaped
  QString path;  // the .desktop file
};

class MimeApplications {
 public:
  // Reads the folders $XDG_CONFIG_HOME, $XDG_CONFIG_DIRS, $XDG_DATA_HOME and $XDG_DATA_DIRS name
  // (with their defaults), earlier folders taking precedence.
  static MimeApplications Load();
  // The same from given folders (config folders hold mimeapps.list; data folders hold
  // applications/ with .desktop files and mimeapps.list).
  static MimeApplications Load(const QStringList& configDirs, const QStringList& dataDirs);

  // Applications for the type and the types it inherits from (QMimeDatabase), defaults first,
  // then added associations, then the rest in id order; removed associations left out.
  std::vector<DesktopApplication> ForType(const QString& mimeType) const;
  // The applications for a file's type.
  std::vector<DesktopApplication> ForFile(const QString& nativePath) const;

 private:
  void ReadAssociations(const QString& file);
  void ReadDesktopFiles(const QString& folder, const QString& prefix);

  std::map<QString, DesktopApplication> applications_;
  std::map<QString, QStringList> declared_;  // type -> ids whose MimeType= names it
  std::map<QString, QStringList> defaults_;
  std::map<QString, QStringList> added_;
  std::map<QString, std::set<QString>> removed_;
};

// The program and arguments of an application's Exec line for one file: quoting as the desktop
// entry format defines it, %f/%F the path, %u/%U its file URL, %i the icon, %c the name, %k the
// .desktop file, %% a percent sign; the deprecated codes are dropped. Empty for an unusable line.
QStringList ExecCommand(const DesktopApplication& application, const QString& nativePath);

// Starts the application detached with the file; false when it could not be started.
bool LaunchApplication(const DesktopApplication& application, const QString& nativePath);

}  // namespace quillet::ui
