// The file list's small parts: the Size column's text at its boundaries, the clipboard and drag
// formats, the MIME associations and Exec lines of "Open With", and the templates folder of the
// "New" menu.
#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>
#include <filesystem>

#include "desktop/ui/browser/drop_targets.h"
#include "desktop/ui/browser/file_mime_data.h"
#include "desktop/ui/browser/file_size_text.h"
#include "desktop/ui/browser/list_file_ctrl.h"
#include "desktop/ui/browser/list_shots.h"
#include "desktop/ui/browser/mime_apps.h"
#include "desktop/ui/browser/shell_menus.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_english.h"

namespace quillet::ui {
namespace {

// Each boundary is tested on both sides. Below 1024 the text is whole bytes. Below ten units it
// shows three decimals, so 10239 / 1024 = 9.999 gives "9.999 KB" and 10485759 bytes round up to
// "10.000 MB". From ten units on it shows whole numbers, so 1048575 bytes give "1024 KB" rather
// than "1.000 MB". The same pattern repeats for MB.
TEST(ListFileSize, ChangesFormatExactlyAtTheBoundaries) {
  const struct {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.000 KB"},
      {1536, "1.500 KB"},
      {10239, "9.999 KB"},
      {10240, "10 KB"},
      {1048575, "1024 KB"},
      {1048576, "1.000 MB"},
      {1572864, "1.500 MB"},
      {10485759, "10.000 MB"},
      {10485760, "10 MB"},
      {5ull * 1024 * 1024 * 1024 + 1, "5120 MB"},  // past 4 GiB: the whole 64-bit size counts
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFileSize(c.bytes).toStdString(), c.text) << c.bytes;
}

// The paths hold a space and a non-ASCII letter so that the URL encoding shows. The space becomes
// %20 and ü becomes its UTF-8 bytes, percent-encoded.
TEST(ListMimeData, CarriesUriListAndGnomeCopiedFilesAndMarksOwnDrags) {
  const QStringList paths{QStringLiteral("/v/a b.txt"), QStringLiteral("/v/ü.bin")};
  std::unique_ptr<QMimeData> cut(NewFileMimeData(paths, FileTransfer::Cut, false));
  EXPECT_TRUE(cut->hasFormat(QStringLiteral("text/uri-list")));
  // The gnome-copied-files data is the operation word followed by one file URL per line, with no
  // newline after the last URL.
  EXPECT_EQ(cut->data(QStringLiteral("x-special/gnome-copied-files")),
            QByteArray("cut\nfile:///v/a%20b.txt\nfile:///v/%C3%BC.bin"));
  EXPECT_TRUE(IsCutData(cut.get()));
  // With the third argument false, the data is not marked as the program's own, so the file drop
  // target accepts it. With true, the private type is added and the same target refuses it.
  EXPECT_FALSE(IsOwnData(cut.get()));
  EXPECT_EQ(FilePathsOf(cut.get()), paths);
  EXPECT_TRUE(CFileDropTarget::Acceptable(cut.get()));

  std::unique_ptr<QMimeData> own(NewFileMimeData(paths, FileTransfer::Copy, true));
  EXPECT_FALSE(IsCutData(own.get()));
  EXPECT_TRUE(own->hasFormat(QString::fromLatin1(kPrivateMimeType)));
  EXPECT_FALSE(CFileDropTarget::Acceptable(own.get()));

  // Only a file manager's gnome-copied-files, or only remote URLs, or only text.
  QMimeData gnome;
  // FilePathsOf reads the gnome format on its own, accepts a trailing newline and turns the file
  // URL back into a local path.
  gnome.setData(QStringLiteral("x-special/gnome-copied-files"), "copy\nfile:///x/y\n");
  EXPECT_EQ(FilePathsOf(&gnome), QStringList{QStringLiteral("/x/y")});
  QMimeData remote;
  remote.setUrls({QUrl(QStringLiteral("https://example.org/a"))});
  // Remote URLs are not local files, and text holding a path is not a file list, so neither drag
  // is acceptable.
  EXPECT_FALSE(CFileDropTarget::Acceptable(&remote));
  QMimeData text;
  text.setText(QStringLiteral("/etc/passwd"));
  EXPECT_FALSE(CFileDropTarget::Acceptable(&text));
}

// Fixture that writes files under a fresh temporary folder, creating missing parent folders first.
// Dir returns the absolute path of a subfolder as a QString.
class ListDesktopFiles : public ::testing::Test {
 protected:
  void Write(const std::string& relative, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(dir.path() + "/" + relative).parent_path());
    test::WriteFileText(dir.path() + "/" + relative, text);
  }
  QString Dir(const char* relative) const { return QString::fromStdString(dir.path() + "/" + relative); }
  test::TempDir dir;
};

// The expected order, traced. Editor comes first as the default for text/plain. Writer comes next
// as an added association, found as kde-writer.desktop from the file kde/writer.desktop, even
// though it declares no MIME type. Viewer follows because it declares text/plain. Gone is dropped
// by the removed section and Secret by Hidden=true.
TEST_F(ListDesktopFiles, AssociationsOrderDefaultsAddedDeclaredAndDropRemovedAndHidden) {
  Write("data/applications/viewer.desktop",
        "[Desktop Entry]\nType=Application\nName=Viewer\nName[de]=Betrachter\nExec=viewer %f\nMimeType=text/plain;\n");
  Write("data/applications/editor.desktop",
        "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor --new \"%F\"\nMimeType=text/plain;\n");
  Write("data/applications/kde/writer.desktop", "[Desktop Entry]\nType=Application\nName=Writer\nExec=writer %U\n");
  Write("data/applications/gone.desktop",
        "[Desktop Entry]\nType=Application\nName=Gone\nExec=gone %f\nMimeType=text/plain;\n");
  Write("data/applications/secret.desktop",
        "[Desktop Entry]\nType=Application\nName=Secret\nHidden=true\nExec=secret %f\nMimeType=text/plain;\n");
  Write("data/applications/any.desktop",
        "[Desktop Entry]\nType=Application\nName=Any\nExec=any %u\nMimeType=application/octet-stream;\n");
  Write("config/mimeapps.list",
        "[Default Applications]\ntext/plain=editor.desktop\n[Added Associations]\ntext/plain=kde-writer.desktop;\n"
        "[Removed Associations]\ntext/plain=gone.desktop;\n");
  const MimeApplications apps = MimeApplications::Load({Dir("config")}, {Dir("data")});
  QStringList names;
  for (const auto& app : apps.ForType(QStringLiteral("text/plain"))) names.push_back(app.name);
  // text/plain inherits from application/octet-stream, whose applications come last.
  EXPECT_EQ(names, (QStringList{QStringLiteral("Editor"), QStringLiteral("Writer"), QStringLiteral("Viewer"), QStringLiteral("Any")}));
}

// Every Exec line is expanded with the file "/d/a b.txt". %f and %F give the path, %u gives a file
// URL with the space encoded, %c gives the Name, and %i gives "--icon" followed by the Icon. %k
// gives the desktop file's location, %% gives a literal percent sign, and %d is dropped. Quotes
// group words, backslash escapes inside quotes are undone, and an unclosed quote gives an empty
// command.
TEST_F(ListDesktopFiles, ExecLinesTakeTheFileAsTheirFieldCodesSay) {
  const struct {
    const char* exec;
    QStringList command;
  } cases[] = {
      {"viewer %f", {"viewer", "/d/a b.txt"}},
      {"viewer --url=%u", {"viewer", "--url=file:///d/a%20b.txt"}},
      {"\"/opt/my app/run\" %F --title %c", {"/opt/my app/run", "/d/a b.txt", "--title", "Name"}},
      {"run %i %k %% %d", {"run", "--icon", "ico", "/apps/x.desktop", "%"}},
      {"sh -c \"echo \\\"\\$HOME\\\"\" %f", {"sh", "-c", "echo \"$HOME\"", "/d/a b.txt"}},
      {"broken \"quote", {}},
  };
  for (const auto& c : cases) {
    DesktopApplication app{QStringLiteral("x.desktop"), QStringLiteral("Name"), QStringLiteral("ico"),
                           QString::fromLatin1(c.exec), QStringLiteral("/apps/x.desktop")};
    EXPECT_EQ(ExecCommand(app, QStringLiteral("/d/a b.txt")), c.command) << c.exec;
  }
}

// The templates folder comes from user-dirs.dirs under XDG_CONFIG_HOME. The test points that
// variable at its own folder and restores it at the end. A value that names the home folder itself
// gives an empty folder.
TEST_F(ListDesktopFiles, TemplatesFolderComesFromUserDirsAndTheHomeFolderSwitchesItOff) {
  Write("config/user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_TEMPLATES_DIR=\"" + dir.path() + "/tpl\"\n");
  Write("tpl/Letter.odt", "x");
  Write("tpl/.hidden", "x");
  const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", Dir("config").toUtf8());
  EXPECT_EQ(CShellNewItemMenu::TemplatesFolder(), Dir("tpl"));
  // The dot file is left out of the template files, so only Letter.odt is listed.
  EXPECT_EQ(CShellNewItemMenu::TemplateFiles(), QStringList{QStringLiteral("Letter.odt")});
  Write("config/user-dirs.dirs", "XDG_TEMPLATES_DIR=\"$HOME/\"\n");
  EXPECT_EQ(CShellNewItemMenu::TemplatesFolder(), QString());
  qputenv("XDG_CONFIG_HOME", saved);
}

// Folders are listed before files, so photos comes before notes.txt. The shots are returned in the
// order titles, list, details, menu. Afterwards the view mode is Titles.
TEST(ListShots, SavesTheThreeViewsAndTheItemMenu) {
  test::MachineRootScope root;
  test::EnglishUi english;
  const std::string folder = root.root() + "/machine/drives/K/docs";
  std::filesystem::create_directories(folder + "/photos");
  test::WriteFileText(folder + "/notes.txt", "n");
  CListFileCtrl list(english.env);
  list.resize(500, 300);
  list.show();
  list.ShowFolder(QStringLiteral("K:\\docs"));
  ASSERT_EQ(list.ItemNames(), (QStringList{QStringLiteral("photos"), QStringLiteral("notes.txt")}));
  test::TempDir shots;
  const QString dir = QString::fromStdString(shots.path());
  EXPECT_EQ(SaveListWindowShots(list, dir),
            (QStringList{dir + "/list-titles.png", dir + "/list-list.png", dir + "/list-details.png", dir + "/list-menu.png"}));
  EXPECT_EQ(list.viewMode(), CListFileCtrl::ViewMode::Titles);
  // The menu shot must be larger than 100 bytes, so an empty file fails.
  EXPECT_GT(std::filesystem::file_size(shots.path() + "/list-menu.png"), 100u);
}

}  // namespace
}  // namespace quillet::ui
