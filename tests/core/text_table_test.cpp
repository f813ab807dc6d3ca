/*
 * Checks TextTable: default texts by index, with " " for unset or out-of-range entries, and the
 * STR line rules applied by applyLanguageText. It also covers decoding language files in several
 * encodings, the round trip through toLanguageFile, how loadLanguage falls back and stays inside
 * its folder, and numbered places in messages.
 */
#include "core/lang/text_table.h"

#include <gtest/gtest.h>

#include "core/lang/default_texts.h"
#include "test_support.h"

namespace konfex {
namespace {

using test::TempDir;
using test::writeText;

TEST(TextTable, HoldsDefaultsAndBlanksElsewhere) {
  const TextTable t;
  EXPECT_EQ(t[0], "Begin");
  EXPECT_EQ(t[9], "None Configuration Opened ");
  EXPECT_EQ(t[306], " / ");
  EXPECT_EQ(t[1450], " or None");
  EXPECT_EQ(t[2315], "Error!! No Valid Connection found");
  EXPECT_EQ(t[7], " ");
  EXPECT_EQ(t[2399], " ");
  // Out-of-range indices on either side read as a single blank instead of failing.
  EXPECT_EQ(t[-1], " ");
  EXPECT_EQ(t[kTextCount], " ");
  int previous = -1;
  for (const DefaultText& d : defaultTexts()) {
    EXPECT_GT(d.index, previous) << "defaults must be in index order without repeats";
    EXPECT_LT(d.index, kTextCount);
    previous = d.index;
  }
}

TEST(TextTable, AppliesEntryLinesByTheLineRules) {
  struct Case {
    const char* line;
    int index;
    const char* expected;  // the entry's text after the line
  };
  // The rules these cases fix are these. Leading spaces are allowed and "STR" must be upper case.
  // The one character before '=' is dropped, so "STR10=" reads index 1, and "STR5=" has an empty
  // index and is ignored. Indices past 2399 are ignored. An empty value, or one starting with
  // "/#/", leaves the entry alone, while "/#/" after text cuts a note. Spaces and tabs are
  // trimmed, and a pilcrow pair keeps the blanks inside it.
  const Case cases[] = {
      {"STR0010 = Hello", 10, "Hello"},
      {"    STR0010 = Hello", 10, "Hello"},
      {"STR10 =Hello", 10, "Hello"},
      {"STR10= Hello", 1, "Hello"},  // the character before '=' is skipped: index "1"
      {"STR5= Hello", 5, "Step 5"},  // empty index: ignored
      {"str0010 = Hello", 10, "Use Step1 to open or create new configuration"},
      {"STR2399 = x", 2399, "x"},
      {"STR2400 = x", 2399, " "},
      {"STR-1 = x", 0, "Begin"},
      {"STR0010 =", 10, "Use Step1 to open or create new configuration"},
      {"STR0010 = /#/ note", 10, "Use Step1 to open or create new configuration"},
      {"STR0011 = Opened /#/ note", 11, "Opened"},
      {"STR0306 = \xC2\xB6 / \xC2\xB6", 306, " / "},
      {"STR0306 = \xC2\xB6\xC2\xB6", 306, ""},
      {"STR0306 = a\xC2\xB6"
       "b",
       306, "a"},
      {"STR 0012 = Info", 12, "Info"},
      {"STRabc = x", 0, "Begin"},
      {"STR0012\xC3\xA9= Info", 12, "Info"},  // a multi-byte character before '=' is skipped whole
      {"STR0013 = \tTabbed\t", 13, "Tabbed"},
  };
  for (const Case& c : cases) {
    // A fresh table for each case shows the default whenever a line is ignored.
    TextTable t;
    t.applyLanguageText(c.line);
    EXPECT_EQ(t[c.index], c.expected) << c.line;
  }
}

TEST(TextTable, LaterLinesWinAndEveryLineEndCounts) {
  TextTable t;
  // CR LF, a lone CR and a lone LF each end a line, a non-STR line like "[Header]" is skipped, and
  // the last STR0001 overwrites the first.
  t.applyLanguageText("[Header]\r\nSTR0001 = one\rSTR0002 = two\nSTR0003 = three\r\nSTR0001 = uno");
  EXPECT_EQ(t[1], "uno");
  EXPECT_EQ(t[2], "two");
  EXPECT_EQ(t[3], "three");
}

TEST(TextTable, DecodesEveryEncodingOfALanguageFile) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The length 24 is given explicitly because the embedded NULs would end a C string early: a
  // 2-byte mark plus 11 code units of 2 bytes.
  const std::string utf16le(
      "\xFF\xFE"
      "S\0T\0R\0"
      "1\0"
      "0\0"
      " \0"
      "=\0"
      " \0"
      "\xE9\0"
      "t\0"
      "\xE9\0",
      24);
  const std::string utf16be(
      "\xFE\xFF"
      "\0S\0T\0R\0"
      "1\0"
      "0\0"
      " \0"
      "=\0"
      " \0\xE9\0t\0\xE9",
      24);
  const Case cases[] = {
      {"utf8-bom", "\xEF\xBB\xBFSTR10 = \xC3\xA9t\xC3\xA9"},
      {"utf8", "STR10 = \xC3\xA9t\xC3\xA9"},
      {"cp1252", "STR10 = \xE9t\xE9"},
      {"utf16le", utf16le},
      {"utf16be", utf16be},
  };
  for (const Case& c : cases) {
    const auto file = dir / (std::string(c.name) + ".lng");
    writeText(file, c.bytes);
    TextTable t;
    // applyLanguageFile returns true when the file was read; for a missing file it returns false.
    ASSERT_TRUE(t.applyLanguageFile(file)) << c.name;
    EXPECT_EQ(t[10], "\xC3\xA9t\xC3\xA9") << c.name;
  }
  // Windows-1252: 0x80 is the euro sign and 0xB6 the pilcrow that delimits blanks.
  writeText(dir / "euro.lng", "STR0306 = \xB6 \x80 \xB6");
  TextTable t;
  t.applyLanguageFile(dir / "euro.lng");
  EXPECT_EQ(t[306], " \xE2\x82\xAC ");
  EXPECT_FALSE(t.applyLanguageFile(dir / "missing.lng"));

  // A byte-order mark that promises UTF-8 over stray bytes: each stray byte becomes U+FFFD.
  writeText(dir / "broken.lng",
            "\xEF\xBB\xBFSTR0010 = a\xCE\xCE"
            "b");
  t.applyLanguageFile(dir / "broken.lng");
  EXPECT_EQ(t[10],
            "a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b");
}

TEST(TextTable, LanguageFileOutputLoadsBackIntoTheSameTable) {
  TextTable changed;
  changed.applyLanguageText(
      "STR0000 = Anfang\nSTR0009 = \xC2\xB6Keine \xC2\xB6\nSTR0306 = \xC2\xB6\xC2\xB6\nSTR0007 = Extra\n"
      "STR0012 = \xC2\xB6 \xC2\xB6\nSTR0013 = \xC2\xB6\tTab\xC2\xB6");
  for (const TextTable& original : {TextTable(), changed}) {
    const std::string file = original.toLanguageFile();
    TextTable reloaded;
    // Entry 100 is dirtied, then buildDefaults resets it. Equality after reloading then shows the
    // file alone rebuilds every changed entry, including blank and tab-only ones kept by pilcrows.
    reloaded.set(100, "something else");  // the file must set every entry it relies on
    reloaded.buildDefaults();
    reloaded.applyLanguageText(file);
    EXPECT_EQ(reloaded, original);
  }
  const std::string defaults = TextTable().toLanguageFile();
  EXPECT_NE(defaults.find("STR0009 = \xC2\xB6None Configuration Opened \xC2\xB6\n"), std::string::npos);
  EXPECT_NE(defaults.find("STR0000 = Begin\n"), std::string::npos);
  // An entry that is a single blank equals the unset value, so toLanguageFile writes no line for
  // it.
  EXPECT_EQ(defaults.find("STR0007 ="), std::string::npos) << "single blanks are left out";
}

TEST(LoadLanguage, FallsBackToEnglish) {
  TempDir dir;
  TextTable t;
  // With no file for the asked language and no English.lng either, the result is "English" and the
  // table stays at its defaults.
  EXPECT_EQ(loadLanguage(t, dir.path(), "Deutsch"), "English");
  EXPECT_EQ(t, TextTable());

  writeText(dir / "English.lng", "STR0000 = Start");
  writeText(dir / "Deutsch.lng", "STR0001 = Schritt 1");
  EXPECT_EQ(loadLanguage(t, dir.path(), "Missing"), "English");
  EXPECT_EQ(t[0], "Start");

  // A switch rebuilds the defaults first: entries the new file does not set return to English.
  EXPECT_EQ(loadLanguage(t, dir.path(), "Deutsch"), "Deutsch");
  // "Begin" is back because the switch rebuilt the defaults before applying Deutsch.lng, which
  // sets only entry 1.
  EXPECT_EQ(t[0], "Begin");
  EXPECT_EQ(t[1], "Schritt 1");

  // A name that would leave the folder is no language name.
  writeText(dir / "sub" / "x.lng", "STR0000 = outside");
  // "../x" from sub/inner would reach sub/x.lng, so it is refused. The English fallback finds no
  // English.lng in sub/inner and leaves the defaults, hence "Begin".
  EXPECT_EQ(loadLanguage(t, dir.path() / "sub" / "inner", "../x"), "English");
  EXPECT_EQ(t[0], "Begin");
}

TEST(TextTable, MessagesFillTheirNumberedPlaces) {
  const struct {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"row %1 of %2", "row A of BB"}, {"%2%1", "BBA"},    {"%1", "A"}, {"100%", "100%"}, {"%%1", "%A"},
      {"%3 stays", "%3 stays"},        {"%0 %x", "%0 %x"}, {"", ""},
  };
  TextTable t;
  for (const auto& c : cases) {
    t.setMessage("EchoNotSent", c.pattern);
    // %1 and %2 take the first and second argument. %3 has no argument and stays, %0, %x and a
    // lone % stay as typed, and in "%%1" only the second % starts a place, giving "%A".
    EXPECT_EQ(t.message("EchoNotSent", {"A", "BB"}), c.expected) << c.pattern;
  }
}

}  // namespace
}  // namespace konfex
