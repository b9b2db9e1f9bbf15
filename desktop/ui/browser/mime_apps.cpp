/*
 * Reads the freedesktop.org MIME associations into lookup tables and turns a chosen application
 * into a command line. Load gathers the XDG config and data folders. ReadAssociations then fills
 * defaults_, added_ and removed_ from each mimeapps.list variant, and ReadDesktopFiles fills
 * applications_ and declared_ from the .desktop entries under each applications folder. ForType
 * merges these tables for a type, its aliases and its ancestors. ExecCommand expands an entry's
 * Exec line for one file, and LaunchApplication starts the result detached. Folders read earlier
 * win because later reads only append new ids or skip ids already present.
 */
#include "desktop/ui/browser/mime_apps.h"

#include <QDir>
#include <QMimeDatabase>
#include <QProcess>
#include <QUrl>
#include <algorithm>
#include <optional>

#include "platform/directory.h"
#include "platform/file.h"

namespace quillet::ui {
namespace {

QString ReadText(const QString& path) {
  std::vector<uint8_t> bytes;
  // A nonzero result counts as failure: a missing or unreadable file yields empty text, and so a
  // key file with no groups.
  if (platform::ReadWholeFile(path.toStdString(), &bytes) != 0) return {};
  return QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// A key file's groups: group -> key -> value (localised keys "Name[de]" are skipped).
using KeyFile = std::map<QString, std::map<QString, QString>>;

KeyFile ParseKeyFile(const QString& text) {
  KeyFile groups;
  QString group;
  // Key lines that come before any [group] header are stored under the empty group name.
  for (QString line : text.split(u'\n')) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    if (line.startsWith(u'[') && line.endsWith(u']')) {
      group = line.mid(1, line.size() - 2);
      continue;
    }
    const qsizetype equals = line.indexOf(u'=');
    // Lines without '=' and lines that start with '=' (an empty key) are skipped.
    if (equals <= 0) continue;
    const QString key = line.left(equals).trimmed();
    if (key.contains(u'[')) continue;
    // emplace keeps the first value when a key repeats within a group; later duplicates are
    // ignored.
    groups[group].emplace(key, line.mid(equals + 1).trimmed());
  }
  return groups;
}

// The string escapes of desktop entries: \s \n \t \r \\.
QString Unescape(const QString& value) {
  QString out;
  for (qsizetype i = 0; i < value.size(); ++i) {
    // A backslash at the very end has nothing to escape and is copied unchanged.
    if (value[i] != u'\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const QChar next = value[++i];
    if (next == u's') out += u' ';
    else if (next == u'n') out += u'\n';
    else if (next == u't') out += u'\t';
    else if (next == u'r') out += u'\r';
    else if (next == u'\\') out += u'\\';
    else out += QStringLiteral("\\") + next;  // left for the Exec line's own quoting
  }
  return out;
}

QStringList SplitList(const QString& value) {
  QStringList items;
  for (const QString& item : value.split(u';')) {
    // Empty pieces from ";;" or a trailing ';' are dropped, so "a.desktop;b.desktop;" gives two
    // ids.
    if (!item.trimmed().isEmpty()) items.push_back(item.trimmed());
  }
  return items;
}

QStringList EnvironmentDirs(const char* name, const QString& fallback) {
  const QString value = qEnvironmentVariable(name);
  QStringList dirs;
  // An unset or empty variable falls back to the default list. Empty pieces are skipped, so
  // "/a::/b" gives two folders.
  for (const QString& dir : (value.isEmpty() ? fallback : value).split(u':')) {
    if (!dir.isEmpty()) dirs.push_back(dir);
  }
  return dirs;
}

void AppendUnique(QStringList* list, const QStringList& items) {
  for (const QString& item : items) {
    // Items already present keep their first position. This is what lets entries gathered earlier
    // stay ahead of later ones.
    if (!list->contains(item)) list->push_back(item);
  }
}

// Splits an Exec value into arguments: spaces separate, double quotes group, and inside quotes
// a backslash escapes ", `, $ and \. Nothing for an unterminated quote.
std::optional<QStringList> SplitExec(const QString& exec) {
  QStringList arguments;
  QString current;
  bool quoted = false, any = false;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec[i];
    if (quoted) {
      if (c == u'"') quoted = false;
      else if (c == u'\\' && i + 1 < exec.size()) current += exec[++i];
      else current += c;
    } else if (c == u'"') {
      // `any` records that a quote was opened, so an empty quoted argument still counts.
      quoted = any = true;
    } else if (c == u' ' || c == u'\t') {
      // Spaces end an argument only if something was collected. For example, `app "" x` gives
      // ["app", "", "x"], while runs of spaces add nothing.
      if (any || !current.isEmpty()) arguments.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
    }
  }
  if (quoted) return std::nullopt;
  if (any || !current.isEmpty()) arguments.push_back(current);
  return arguments;
}

}  // namespace

MimeApplications MimeApplications::Load() {
  const QString home = QDir::homePath();
  // The user's config folder comes first, then the system ones; that order is the order of
  // precedence.
  QStringList config = EnvironmentDirs("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
  config += EnvironmentDirs("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
  QStringList data = EnvironmentDirs("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
  data += EnvironmentDirs("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
  return Load(config, data);
}

MimeApplications MimeApplications::Load(const QStringList& configDirs, const QStringList& dataDirs) {
  MimeApplications apps;
  // Desktop-specific lists ("gnome-mimeapps.list") come before the general one of each folder.
  QStringList listNames;
  for (const QString& desktop : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts)) {
    // "GNOME:Unity" gives gnome-mimeapps.list and unity-mimeapps.list; the general mimeapps.list
    // is added after them.
    listNames.push_back(desktop.toLower() + QStringLiteral("-mimeapps.list"));
  }
  listNames.push_back(QStringLiteral("mimeapps.list"));
  // Config folders are read before data folders, so a config list's order wins over a data
  // folder's list for the same type.
  for (const QString& dir : configDirs) {
    for (const QString& name : listNames) apps.ReadAssociations(dir + u'/' + name);
  }
  for (const QString& dir : dataDirs) {
    for (const QString& name : listNames) apps.ReadAssociations(dir + QStringLiteral("/applications/") + name);
  }
  // Top-level entries get an empty id prefix; only subfolders add one.
  for (const QString& dir : dataDirs) apps.ReadDesktopFiles(dir + QStringLiteral("/applications"), {});
  return apps;
}

void MimeApplications::ReadAssociations(const QString& file) {
  const KeyFile groups = ParseKeyFile(ReadText(file));
  // A type's entries in a list read earlier take precedence: later lists only append.
  auto take = [&](const char* group, std::map<QString, QStringList>& into) {
    const auto found = groups.find(QString::fromLatin1(group));
    if (found == groups.end()) return;
    // Appending to an existing list keeps an earlier file's order; a later file can only add ids
    // that are not yet present.
    for (const auto& [type, value] : found->second) AppendUnique(&into[type], SplitList(value));
  };
  take("Default Applications", defaults_);
  take("Added Associations", added_);
  if (const auto found = groups.find(QStringLiteral("Removed Associations")); found != groups.end()) {
    for (const auto& [type, value] : found->second) {
      // Removed ids from all files are merged into one set, so a removal in any file applies no
      // matter the reading order.
      for (const QString& id : SplitList(value)) removed_[type].insert(id);
    }
  }
}

void MimeApplications::ReadDesktopFiles(const QString& folder, const QString& prefix) {
  std::vector<platform::DirectoryEntry> entries;
  if (platform::ListDirectory(folder.toStdString(), &entries) != 0) return;
  for (const auto& entry : entries) {
    const QString name = QString::fromStdString(entry.name);
    if (name == u'.' || name == QStringLiteral("..")) continue;
    const QString path = folder + u'/' + name;
    if (entry.isDirectory) {
      // Entries in subfolders get the folder name and '-' in front of their id, so
      // applications/kde/foo.desktop gets the id "kde-foo.desktop".
      ReadDesktopFiles(path, prefix + name + u'-');
      continue;
    }
    if (!name.endsWith(QStringLiteral(".desktop"))) continue;
    const QString id = prefix + name;
    if (applications_.count(id)) continue;  // an earlier data folder's entry hides this one
    const KeyFile groups = ParseKeyFile(ReadText(path));
    const auto group = groups.find(QStringLiteral("Desktop Entry"));
    if (group == groups.end()) continue;
    const auto& keys = group->second;
    auto value = [&](const char* key) {
      const auto found = keys.find(QString::fromLatin1(key));
      return found == keys.end() ? QString() : found->second;
    };
    DesktopApplication application{id, Unescape(value("Name")), Unescape(value("Icon")), Unescape(value("Exec")), path};
    // Hidden entries still hide their id in later folders, so they are kept, but not offered.
    const bool usable = value("Type") == QStringLiteral("Application") && value("Hidden") != QStringLiteral("true") &&
                        !application.exec.isEmpty();
    // An unusable entry is still stored under its id, but with an empty exec, which ForType
    // filters out.
    if (!usable) application.exec.clear();
    applications_.emplace(id, application);
    if (!usable) continue;
    // Only usable entries are listed under the types their MimeType= line names.
    for (const QString& type : SplitList(value("MimeType"))) declared_[type].push_back(id);
  }
}

std::vector<DesktopApplication> MimeApplications::ForType(const QString& mimeType) const {
  QMimeDatabase database;
  // The requested name stays first. If it is an alias, the type's canonical name is added next,
  // then its aliases and every ancestor, each only once.
  QStringList types{mimeType};
  const QMimeType type = database.mimeTypeForName(mimeType);
  if (type.isValid()) {
    if (!types.contains(type.name())) types.push_back(type.name());
    AppendUnique(&types, type.aliases());
    AppendUnique(&types, type.allAncestors());
  }
  QStringList ids;
  std::set<QString> removed;
  for (const QString& name : types) {
    // Removals for the type and for every related type are gathered, so a removal on an ancestor
    // also hides that application here.
    if (const auto found = removed_.find(name); found != removed_.end()) removed.insert(found->second.begin(), found->second.end());
  }
  // Every default of every related type comes before any added association, so an ancestor's
  // default still precedes the type's own added entries.
  for (const auto* table : {&defaults_, &added_}) {
    for (const QString& name : types) {
      if (const auto found = table->find(name); found != table->end()) AppendUnique(&ids, found->second);
    }
  }
  for (const QString& name : types) {
    if (const auto found = declared_.find(name); found != declared_.end()) {
      QStringList sorted = found->second;
      // Each type's declared ids are sorted, so their order does not depend on the order the
      // folders were listed in.
      sorted.sort();
      AppendUnique(&ids, sorted);
    }
  }
  std::vector<DesktopApplication> result;
  for (const QString& id : ids) {
    if (removed.count(id)) continue;
    const auto found = applications_.find(id);
    // Ids named in a list but with no .desktop file found, or whose entry was unusable, are left
    // out.
    if (found == applications_.end() || found->second.exec.isEmpty()) continue;
    result.push_back(found->second);
  }
  return result;
}

std::vector<DesktopApplication> MimeApplications::ForFile(const QString& nativePath) const {
  // MatchExtension judges by the file name alone; the file's contents are not read.
  return ForType(QMimeDatabase().mimeTypeForFile(nativePath, QMimeDatabase::MatchExtension).name());
}

QStringList ExecCommand(const DesktopApplication& application, const QString& nativePath) {
  const auto split = SplitExec(application.exec);
  // An unterminated quote or an empty Exec line gives an empty command, and LaunchApplication then
  // returns false.
  if (!split || split->isEmpty()) return {};
  // toEncoded gives the percent-encoded file URL, so for example spaces appear as %20.
  const QString url = QString::fromUtf8(QUrl::fromLocalFile(nativePath).toEncoded());
  QStringList command;
  for (const QString& argument : *split) {
    // %i is honoured only as a whole argument. It becomes two arguments, "--icon" and the icon
    // name, or nothing when there is no icon.
    if (argument == QStringLiteral("%i")) {
      if (!application.icon.isEmpty()) command << QStringLiteral("--icon") << application.icon;
      continue;
    }
    QString expanded;
    bool dropped = false;
    for (qsizetype i = 0; i < argument.size(); ++i) {
      // A '%' at the end of an argument has no code after it and is copied as is.
      if (argument[i] != u'%' || i + 1 == argument.size()) {
        expanded += argument[i];
        continue;
      }
      const QChar code = argument[++i];
      switch (code.unicode()) {
        case 'f': case 'F': expanded += nativePath; break;
        case 'u': case 'U': expanded += url; break;
        case 'c': expanded += application.name; break;
        case 'k': expanded += application.path; break;
        case '%': expanded += u'%'; break;
        // Unknown codes vanish from the text. An argument that is only such a code is dropped
        // entirely, while "--x=%d" becomes "--x=".
        default: dropped = argument.size() == 2; break;  // %d %D %n %N %v %m and unknown codes
      }
    }
    if (!dropped) command.push_back(expanded);
  }
  return command;
}

bool LaunchApplication(const DesktopApplication& application, const QString& nativePath) {
  QStringList command = ExecCommand(application, nativePath);
  if (command.isEmpty()) return false;
  // The first element is the program and the rest are its arguments; startDetached returns false
  // when the process cannot be started.
  const QString program = command.takeFirst();
  return QProcess::startDetached(program, command);
}

}  // namespace quillet::ui
