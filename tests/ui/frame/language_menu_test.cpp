// The language menu over Languages/*.lng: which modules are listed and with which command ids,
// the check mark by full path, a module that cannot be read, and choosing a language.
#include <QAction>
#include <filesystem>

#include "desktop/ui/base/command_ids.h"
#include "desktop/ui/controls/owner_menu.h"
#include "platform/file.h"
#include "tests/ui/frame/frame_fixture.h"

namespace quillet::ui {
namespace {

namespace fs = std::filesystem;

class LanguageMenu : public test::FrameFixture {
 protected:
  // Writes Languages/<file> under `folder` with `name` as string 1000 (no entry when empty).
  static void Module(const std::string& folder, const std::string& file, const std::string& name) {
    fs::create_directories(folder + "/Languages");
    std::string text = "# a test module\n2201\tFehler\n";
    if (!name.empty()) text += "1000\t" + name + "\n";
    test::WriteFileText(folder + "/Languages/" + file, text);
  }
  std::string Path(const std::string& file) const { return programFolder() + "/Languages/" + file; }

  // The entries as "text id [checked]".
  std::vector<std::string> Entries(CMainFrame& frame) {
    COwnerMenu* menu = frame.popup(CMainFrame::Language);
    emit menu->aboutToShow();
    std::vector<std::string> entries;
    for (const QAction* action : menu->actions()) {
      entries.push_back(action->text().toStdString() + " " + std::to_string(CommandBinder::CommandId(action)) +
                        (action->isChecked() ? " checked" : ""));
    }
    return entries;
  }
};

TEST_F(LanguageMenu, ListsModulesByNameSkippingTildesAndNamelessOnesAndChecksTheSettingsPath) {
  Module(programFolder(), "german.lng", "Deutsch");
  Module(programFolder(), "english.lng", "English");
  Module(programFolder(), "empty.lng", "");           // not listed, no index used
  Module(programFolder(), "~~~draft.lng", "Draft");   // skipped
  Module(programFolder(), "ab.lng", "Kurz");          // the name rule counts the whole file name
  Module(programFolder(), "notes.txt", "Not a module");
  settings.SetLanguage(Path("german.lng"));
  CMainFrame& frame = MakeFrame();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(Entries(frame), (std::vector<std::string>{"Kurz 21000", "English 21001", "Deutsch 21002 checked"}));
  EXPECT_EQ(frame.LanguagePath(1), Path("english.lng"));
  EXPECT_EQ(frame.LanguagePath(2), Path("german.lng"));
}

TEST_F(LanguageMenu, CheckMarkComparesTheFullPathNotTheName) {
  // The same module names in another folder than the one the setting is expanded in.
  test::TempDir elsewhere;
  Module(elsewhere.path(), "german.lng", "Deutsch");
  settings.SetLanguage(Path("german.lng"));
  ui::FrameContext context = Context();
  context.programFolder = elsewhere.path();
  CMainFrame frame(std::move(context));
  COwnerMenu* menu = frame.popup(CMainFrame::Language);
  emit menu->aboutToShow();
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_FALSE(menu->actions()[0]->isChecked());
}

TEST_F(LanguageMenu, AModuleThatCannotBeReadStopsTheListWithAnError) {
  Module(programFolder(), "ab.lng", "Kurz");
  fs::create_directories(Path("broken.lng"));  // a folder: no module can be read from it
  Module(programFolder(), "english.lng", "English");
  CMainFrame& frame = MakeFrame();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Failed to load DLL");
  EXPECT_EQ(boxes[0].caption, "Quillet - Error");
  EXPECT_EQ(boxes[0].icon, MessageIcon::Error);
  EXPECT_EQ(Entries(frame), std::vector<std::string>{"Kurz 21000"});
}

TEST_F(LanguageMenu, ChoosingStoresTheBaseNameAndTellsWhetherTheModuleLoads) {
  Module(programFolder(), "english.lng", "English");
  Module(programFolder(), "german.lng", "Deutsch");
  settings.SetLanguage(Path("english.lng"));
  CMainFrame& frame = MakeFrame();
  COwnerMenu* menu = frame.popup(CMainFrame::Language);

  menu->actions()[1]->trigger();
  EXPECT_EQ(settings.Language(), "german");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.toStdString(), EnglishString(3005));
  EXPECT_EQ(boxes[0].caption, "Quillet - Information");
  EXPECT_EQ(Entries(frame), (std::vector<std::string>{"English 21000", "Deutsch 21001 checked"}));

  // Gone since the menu was built: the choice is stored all the same, and the error told.
  fs::remove(Path("english.lng"));
  EXPECT_TRUE(frame.OnCmdMsg(cmd::kLanguageFirst));
  EXPECT_EQ(settings.Language(), "english");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text.toStdString(), EnglishString(3004));
  EXPECT_EQ(boxes[1].caption, "Quillet - Error");
}

}  // namespace
}  // namespace quillet::ui
