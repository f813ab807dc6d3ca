/*
 * Tests how configuration folders under a projects folder are created, listed and looked up, and
 * how AppState sets up its folders and carries the active configuration and language through
 * Konfex.xml. listConfigurations yields a sorted name list, and findConfiguration returns an index
 * into that same list, so the two are used together. The AppState tests keep a fixed order:
 * construct on a home folder, call startUp with a TextTable, query or change state, then
 * saveSettings. What saveSettings wrote is what a later instance on the same folder reads back.
 */
#include "core/store/configurations.h"

#include <gtest/gtest.h>

#include "core/app/app_state.h"
#include "test_support.h"

namespace konfex {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeText;

TEST(Configurations, CreateRefusesBadNamesAndKeepsGoodOnesAsTyped) {
  TempDir dir;
  fs::create_directory(dir / "Existing");
  writeText(dir / "AFile", "x");
  struct Case {
    std::string name;
    CreateOutcome outcome;
  };
  // The folder and file made above give the AlreadyExists case and a name taken by a plain file,
  // which counts as NotValid rather than AlreadyExists. Separators, dot names and a 300-character
  // name are refused, while blanks and multibyte names are kept exactly as typed.
  const Case cases[] = {
      {"", CreateOutcome::EmptyName},
      {"Existing", CreateOutcome::AlreadyExists},
      {".", CreateOutcome::NotValid},
      {"..", CreateOutcome::NotValid},
      {"a/b", CreateOutcome::NotValid},
      {"../escape", CreateOutcome::NotValid},
      {"a\\b", CreateOutcome::NotValid},
      {"AFile", CreateOutcome::NotValid},
      {std::string(300, 'n'), CreateOutcome::NotValid},
      {" Line 1 ", CreateOutcome::Created},
      {"Anlage \xC3\xBC", CreateOutcome::Created},
  };
  for (const Case& c : cases) EXPECT_EQ(createConfiguration(dir.path(), c.name), c.outcome) << "\"" << c.name << "\"";
  EXPECT_TRUE(fs::is_directory(dir / " Line 1 " / "bin"));
  EXPECT_TRUE(fs::is_empty(dir / " Line 1 " / "bin"));
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape"));
  EXPECT_EQ(messageTextFor(CreateOutcome::EmptyName), 107);
  EXPECT_EQ(messageTextFor(CreateOutcome::AlreadyExists), 106);
  EXPECT_EQ(messageTextFor(CreateOutcome::NotValid), 105);
  // A projects folder that does not exist is not created on demand; the call reports NotValid.
  EXPECT_EQ(createConfiguration(dir / "no-projects-folder", "x"), CreateOutcome::NotValid);
}

TEST(Configurations, ListsFoldersSortedWithoutRegardToCase) {
  TempDir dir;
  // Hidden folders and plain files are left out, and the rest sort ignoring case: Alpha, beta,
  // Delta, gamma.
  for (const char* name : {"beta", "Alpha", "gamma", ".hidden", "Delta"}) fs::create_directory(dir / name);
  writeText(dir / "notes.txt", "a file is no configuration");
  const std::vector<std::string> names = listConfigurations(dir.path());
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "Delta", "gamma"}));
  // With no exact match the lookup ignores case, so DELTA finds Delta at index 2; no match gives
  // -1, and a missing folder lists nothing instead of failing.
  EXPECT_EQ(findConfiguration(names, "DELTA"), 2);
  EXPECT_EQ(findConfiguration(names, "omega"), -1);
  EXPECT_TRUE(listConfigurations(dir / "missing").empty());
}

// Names are case-sensitive and need not be UTF-8: the exact name wins over a case match, and a name that
// is no UTF-8 still names its own folder, also once the settings stored it and the next start restores it.
TEST(Configurations, ExactNamesAndRawBytesFindTheirOwnFolder) {
  TempDir home;
  const fs::path projects = home / "PROJECTS";
  const std::string latin1 = "Anlage \xFC";  // Windows-1252 "Anlage ü" from an old archive
  for (const std::string& name : {std::string("Exist"), std::string("exist"), latin1})
    fs::create_directories(projects / name);
  const std::vector<std::string> names = listConfigurations(projects);
  ASSERT_EQ(names, (std::vector<std::string>{latin1, "Exist", "exist"}));
  struct Case {
    const char* active;
    int found;
  };
  // An exact name wins: exist gives 2, Exist 1; EXIST has no exact match and falls back to the
  // first case-insensitive one, index 1, while EXISTS finds nothing.
  for (const Case& c : {Case{"exist", 2}, Case{"Exist", 1}, Case{"EXIST", 1}, Case{"EXISTS", -1}})
    EXPECT_EQ(findConfiguration(names, c.active), c.found) << c.active;
  EXPECT_EQ(findConfiguration(names, latin1), 0);
  EXPECT_EQ(findConfiguration(names, "Anlage \xC3\xBC"), -1) << "the UTF-8 spelling is another folder";

  {
    // The inner scope ends this AppState before the next one starts, so only what saveSettings
    // wrote reaches the second startUp.
    AppState state(home.path());
    TextTable texts;
    state.startUp(texts);
    state.setActiveConfiguration(names[0]);
    EXPECT_TRUE(fs::is_directory(state.activeFolder()));
    EXPECT_EQ(state.activeFolder(), projects / latin1);
    state.saveSettings();
  }
  AppState again(home.path());
  TextTable texts;
  again.startUp(texts);
  EXPECT_EQ(again.activeFolder(), projects / latin1);
}

TEST(Configurations, ProjectPathsLieInTheFolder) {
  const ProjectPaths p = ProjectPaths::in("/p/PROJECTS/Line");
  EXPECT_EQ(p.parGen, fs::path("/p/PROJECTS/Line/ParGen.xml"));
  EXPECT_EQ(p.connections, fs::path("/p/PROJECTS/Line/EtherNetIP_Master_Rules.xml"));
  EXPECT_EQ(p.receiveFrames, fs::path("/p/PROJECTS/Line/CAN_Rec_Frames.xml"));
  EXPECT_EQ(p.sendFrames, fs::path("/p/PROJECTS/Line/CAN_Send_Frames.xml"));
  EXPECT_EQ(p.bankImage, fs::path("/p/PROJECTS/Line/bin/bank.bin"));
}

TEST(AppState, FirstStartCreatesFoldersAndRestoresOnlyExistingConfigurations) {
  TempDir dir;
  {
    AppState state(dir.path());
    TextTable texts;
    state.startUp(texts);
    // On an empty home folder startUp creates these three folders, restores no configuration,
    // wants no update timer, sets readBack and uses English.
    for (const char* f : {"MASTER", "PROJECTS", "LANGUAGE"}) EXPECT_TRUE(fs::is_directory(dir / f)) << f;
    EXPECT_FALSE(state.hasActiveConfiguration());
    EXPECT_FALSE(state.updateTimerWanted());
    EXPECT_TRUE(state.readBack);
    EXPECT_EQ(state.settings().language, "English");
  }
  fs::create_directories(dir / "PROJECTS" / "Line" / "bin");
  // The settings name the existing configuration Line and a language Gone that has no file, and
  // set both enable flags, which makes updateTimerWanted true below.
  writeText(dir / "Konfex.xml",
            "<C><lastproj><projectname>Line</projectname></lastproj><lastlang><language>Gone</language></lastlang>"
            "<lastinternet><enable_internet>1</enable_internet><enable_update>1</enable_update></lastinternet></C>");
  {
    AppState state(dir.path());
    TextTable texts;
    state.startUp(texts);
    EXPECT_EQ(state.activeName(), "Line");
    EXPECT_EQ(state.activeFolder(), dir / "PROJECTS" / "Line");
    EXPECT_EQ(state.projectPaths(), ProjectPaths::in(dir / "PROJECTS" / "Line"));
    EXPECT_EQ(state.settings().language, "English") << "a vanished language file falls back";
    EXPECT_TRUE(state.updateTimerWanted());
    state.saveSettings();
  }
  // Once the folder is gone, startUp drops the stored name, and saveSettings then writes an empty
  // projectname.
  fs::remove_all(dir / "PROJECTS" / "Line");
  {
    AppState state(dir.path());
    TextTable texts;
    state.startUp(texts);
    EXPECT_FALSE(state.hasActiveConfiguration());
    EXPECT_TRUE(state.activeName().empty());
    state.saveSettings();
    EXPECT_EQ(readSettings(dir / "Konfex.xml").projectName, "");
  }
}

TEST(AppState, ProgramFolderFollowsKonfexHome) {
  // A null or empty variable keeps the given folder; a set value replaces it, without its trailing
  // slash.
  EXPECT_EQ(programFolder("/opt/konfex", nullptr), fs::path("/opt/konfex"));
  EXPECT_EQ(programFolder("/opt/konfex", ""), fs::path("/opt/konfex"));
  EXPECT_EQ(programFolder("/opt/konfex", "/home/u/konfex/"), fs::path("/home/u/konfex"));
}

}  // namespace
}  // namespace konfex
