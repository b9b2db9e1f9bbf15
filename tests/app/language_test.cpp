/*
 * Tests the language layer. ResourceModule parses a file of id, tab and text lines with escapes
 * and bitmap references, and LanguageStrings falls back to the built-in English table when a
 * module or an id is missing. BuildCaptions joins a title with localized role words, and
 * LoadBranding reads the art pack in the program folder. Several tests read real module files from
 * the source and build folders, so they depend on the shipped files.
 */
#include "desktop/app/language.h"

#include <gtest/gtest.h>

#include "desktop/app/branding.h"
#include "desktop/app/resource_module.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

// A language module as installed in the program folder.
std::string BinDirModule(const std::string& name) { return test::BinDir() + "/Languages/" + name; }

TEST(ResourceModule, ReadsEntriesEscapesAndBitmaps) {
  // Per the assertions below, a leading UTF-8 byte-order mark and # lines are skipped. A later
  // duplicate id replaces the earlier one, and a line needs a numeric id followed by a tab. The
  // last line needs no newline, and \@ gives a literal @.
  const ResourceModule module = ResourceModule::Parse(
      "\xEF\xBB\xBF# comment\r\n"
      "1\tplain\r\n"
      "2\ttab\\there\\nnew line\\r\\\\ back\\slash\n"
      "3\t\n"              // empty: no string
      "4\t@picture.png\n"  // bitmap beside the module
      "5\t\\@not a bitmap\n"
      "6\t@../outside.png\n"
      "x7\tnot an entry\n"
      "8 no tab\n"
      "\n"
      "1\treplaced\n"
      "9\tlast line without end",
      "/opt/quillet");
  EXPECT_EQ(module.String(1), "replaced");
  EXPECT_EQ(module.String(2), "tab\there\nnew line\r\\ back\\slash");
  EXPECT_EQ(module.String(3), "");
  // An @ entry has no text; its file, resolved against the given folder, comes from BitmapPath
  // instead.
  EXPECT_EQ(module.String(4), "");
  EXPECT_EQ(module.BitmapPath(4), "/opt/quillet/picture.png");
  EXPECT_EQ(module.String(5), "@not a bitmap");
  // A bitmap name that climbs out with .. is dropped, so its path is empty.
  EXPECT_EQ(module.BitmapPath(6), "");
  EXPECT_EQ(module.String(7), "");
  EXPECT_EQ(module.String(8), "");
  EXPECT_EQ(module.String(9), "last line without end");
  EXPECT_FALSE(ResourceModule::Load("/nonexistent/module.lng").has_value());
}

// The shipped English module and the program's own table must say the same, and the other
// modules must translate every id the program uses.
TEST(LanguageModules, ShippedModulesCoverTheWholeStringTable) {
  const auto english = ResourceModule::Load(test::SourceDir() + "/resources/Languages/english.lng");
  ASSERT_TRUE(english.has_value());
  std::map<uint32_t, std::string> table;
  for (const auto& [id, text] : EnglishStrings()) table[id] = std::string(text);
  // The shipped English module must equal the compiled-in table exactly, with the same ids and the
  // same texts.
  EXPECT_EQ(english->strings(), table);

  const auto german = ResourceModule::Load(BinDirModule("deutsch.lng"));
  ASSERT_TRUE(german.has_value());
  EXPECT_EQ(german->String(1000), "Deutsch");
  for (const auto& [id, text] : EnglishStrings()) {
    EXPECT_FALSE(german->String(id).empty()) << id;
  }
  // Together with the loop above, an equal count means the German module holds no ids beyond the
  // English table.
  EXPECT_EQ(german->strings().size(), EnglishStrings().size());
}

TEST(LanguageStrings, EnglishStandsInForAMissingModuleOrString) {
  const LanguageStrings none = LanguageStrings::Load("/nonexistent/Languages/klingon.lng");
  EXPECT_FALSE(none.moduleLoaded());
  // Without a module, both Text and Find use English; with a module, Find gives only the module's
  // own strings.
  EXPECT_EQ(none.Text(2115), "Application is already started");
  EXPECT_EQ(none.Find(2201), "Error");
  // An id found in no table gives empty text.
  EXPECT_EQ(none.Text(999999), "");

  const LanguageStrings partial(ResourceModule::Parse("2201\tFehler\n", "/"));
  EXPECT_TRUE(partial.moduleLoaded());
  EXPECT_EQ(partial.Text(2201), "Fehler");
  EXPECT_EQ(partial.Find(2115), "");  // a dialog control keeps its own text
  EXPECT_EQ(partial.Text(2115), "Application is already started");
}

TEST(LanguageStrings, CaptionsJoinTheTitleAndTheRoleWord) {
  const LanguageStrings german = LanguageStrings::Load(BinDirModule("deutsch.lng"));
  ASSERT_TRUE(german.moduleLoaded());
  const Captions captions = BuildCaptions("Quillet", german);
  EXPECT_EQ(captions.question, "Quillet - Frage");
  EXPECT_EQ(captions.error, "Quillet - Fehler");
  EXPECT_EQ(captions.information, "Quillet - Information");
  EXPECT_EQ(captions.warning, "Quillet - Warnung");
  // An empty title still gets the separator, giving " - Error".
  EXPECT_EQ(BuildCaptions("", LanguageStrings()).error, " - Error");
}

TEST(Branding, ArtPackInTheProgramFolderGivesTitlePictureAndFlags) {
  const Branding branding = LoadBranding(test::BinDir());
  ASSERT_TRUE(branding.loaded);
  EXPECT_EQ(branding.title, "Quillet");
  EXPECT_FALSE(branding.description.empty());
  EXPECT_EQ(branding.link.rfind("https://", 0), 0u);
  EXPECT_EQ(branding.picturePath, test::BinDir() + "/about.png");
  // The picture file must begin with the eight-byte PNG signature.
  EXPECT_EQ(test::ReadFileText(branding.picturePath).substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_TRUE(branding.showRecommend);
  EXPECT_TRUE(branding.showHelp);

  const Branding missing = LoadBranding("/nonexistent");
  EXPECT_FALSE(missing.loaded);
  EXPECT_EQ(missing.title, "");
  EXPECT_TRUE(missing.showRecommend);  // an empty flag string means "yes"

  // BrandingFlag is an exact, case-sensitive match, so only the empty string and "yes" are true.
  for (const auto& [text, on] : std::vector<std::pair<std::string, bool>>{
           {"", true}, {"yes", true}, {"no", false}, {"Yes", false}, {"yes ", false}}) {
    EXPECT_EQ(BrandingFlag(text), on) << text;
  }
}

}  // namespace
}  // namespace quillet
