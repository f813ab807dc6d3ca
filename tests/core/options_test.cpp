/*
 * Tests the language chooser's pure helpers against a temporary folder. The list keeps only
 * writable regular files that end in lowercase ".lng", and sorts them without regard to case.
 * Pages hold six entries, and moving between pages is clamped. A flag falls back from the
 * language's own bitmap to the default one.
 */
#include "core/app/options.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace konfex {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeText;

TEST(LanguageList, ListsWritableLngFilesSortedWithoutCase) {
  TempDir dir;
  // Each extra name trips one filter: another extension, an uppercase ".LNG", or a file made
  // read-only below.
  for (const char* name : {"italiano.lng", "Deutsch.lng", "English.lng", "Fran\u00e7ais.lng", ".hidden.lng",
                           "notes.txt", "English.bmp", "UPPER.LNG", "Locked.lng"})
    writeText(dir / name, "STR0000 = x");
  fs::create_directory(dir / "Folder.lng");
  fs::create_symlink(dir / "English.lng", dir / "Link.lng");
  fs::permissions(dir / "Locked.lng", fs::perms::owner_write, fs::perm_options::remove);

  EXPECT_EQ(listLanguageFiles(dir.path()), (std::vector<std::string>{".hidden.lng", "Deutsch.lng", "English.lng",
                                                                     "Fran\u00e7ais.lng", "italiano.lng"}))
      << "folders, links, read-only files and other extensions are left out";
  EXPECT_EQ(languageOfFile("Fran\u00e7ais.lng"), "Fran\u00e7ais");
  EXPECT_EQ(languageOfFile(".lng"), "");
  // A missing folder gives an empty list instead of an error.
  EXPECT_TRUE(listLanguageFiles(dir / "missing").empty());
}

TEST(LanguageList, PagesSixAtATime) {
  struct Case {
    size_t count;
    int page;
    LanguagePage expected;  // page, pages, first, shown, previous visible, next visible
  };
  // For 13 files on page 3, pages is 13/6 rounded up, which is 3. first is (3-1)*6 = 12, and shown
  // is 13-12 = 1.
  const Case cases[] = {
      {0, 1, {1, 0, 0, 0, false, true}},  // "page 1 of 0": Next shows and leads nowhere
      {1, 1, {1, 1, 0, 1, false, false}}, {6, 1, {1, 1, 0, 6, false, false}}, {7, 1, {1, 2, 0, 6, false, true}},
      {7, 2, {2, 2, 6, 1, true, false}},  {13, 2, {2, 3, 6, 6, true, true}},  {13, 3, {3, 3, 12, 1, true, false}},
  };
  for (const Case& c : cases) {
    const LanguagePage p = languagePage(c.count, c.page);
    const std::string where = std::to_string(c.count) + " files, page " + std::to_string(c.page);
    EXPECT_EQ(p.page, c.expected.page) << where;
    EXPECT_EQ(p.pages, c.expected.pages) << where;
    EXPECT_EQ(p.first, c.expected.first) << where;
    EXPECT_EQ(p.shown, c.expected.shown) << where;
    EXPECT_EQ(p.previousVisible, c.expected.previousVisible) << where;
    EXPECT_EQ(p.nextVisible, c.expected.nextVisible) << where;
  }
  // Seven files make two pages, so nextPage stays at 2. With none it stays at 1.
  EXPECT_EQ(nextPage(0, 1), 1);
  EXPECT_EQ(nextPage(6, 1), 1);
  EXPECT_EQ(nextPage(7, 1), 2);
  EXPECT_EQ(nextPage(7, 2), 2);
  // previousPage never goes below page 1.
  EXPECT_EQ(previousPage(2), 1);
  EXPECT_EQ(previousPage(1), 1);
}

TEST(LanguageList, FlagFallsBackToTheDefaultFlag) {
  TempDir dir;
  EXPECT_EQ(flagFile(dir.path(), "Deutsch"), std::nullopt);
  // Only regular files are flags: folders of those names neither show nor hide one.
  fs::create_directory(dir / "DefaultFlag.bmp");
  EXPECT_EQ(flagFile(dir.path(), "Deutsch"), std::nullopt);
  fs::remove(dir / "DefaultFlag.bmp");
  writeText(dir / "DefaultFlag.bmp", "BM");
  EXPECT_EQ(flagFile(dir.path(), "Deutsch"), dir / "DefaultFlag.bmp");
  // A folder named after the language is ignored, so the default flag still wins.
  fs::create_directory(dir / "Deutsch.bmp");
  EXPECT_EQ(flagFile(dir.path(), "Deutsch"), dir / "DefaultFlag.bmp");
  fs::remove(dir / "Deutsch.bmp");
  writeText(dir / "Deutsch.bmp", "BM");
  EXPECT_EQ(flagFile(dir.path(), "Deutsch"), dir / "Deutsch.bmp");
}

}  // namespace
}  // namespace konfex
