/*
 * Tests readDbc and readDbcFile, which parse DBC text into a DbcFile of nodes, messages with their
 * signals, and warnings, and also tests decodeSignal and the note texts. In these cases bad
 * content yields line-numbered warnings while reading goes on. readDbcFile throws FileError for a
 * missing path, a directory or a file over kDbcMaxFileBytes. Messages keep file order and carry
 * usable plus a reason when the gateway cannot carry them. Each signal lists the 1-based data
 * bytes it covers.
 */
#include "core/candb/dbc.h"

#include <random>

#include <gtest/gtest.h>

#include "core/io/files.h"
#include "core/lang/messages.h"
#include "test_support.h"

namespace konfex {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeText;

// The fixture DBC files lie in the dbc folder of the directory named by KONFEX_TEST_DATA.
const fs::path kFixtures = fs::path(KONFEX_TEST_DATA) / "dbc";

std::vector<std::string> namesOf(const DbcFile& f) {
  std::vector<std::string> names;
  for (const DbcMessage& m : f.messages) names.push_back(m.name);
  return names;
}

std::vector<std::string> warningTexts(const DbcFile& f) {
  std::vector<std::string> texts;
  for (const Note& n : f.warnings) texts.push_back(noteText(n));
  return texts;
}

// Throws instead of returning a reference to nothing, so a message the reader lost fails that test
// with its name.
const DbcMessage& byName(const DbcFile& f, std::string_view name) {
  for (const DbcMessage& m : f.messages)
    if (m.name == name) return m;
  throw std::runtime_error("no message " + std::string(name));
}

TEST(DbcRead, PowertrainFileAsWritten) {
  const DbcFile f = readDbcFile(kFixtures / "powertrain.dbc");
  EXPECT_EQ(namesOf(f), (std::vector<std::string>{"EngineData", "GearboxStatus", "DiagResponse", "TestPattern",
                                                  "WheelSpeedsFrontAxleAndRearAxle", "Heartbeat"}));
  EXPECT_EQ(warningTexts(f), std::vector<std::string>{});
  EXPECT_EQ(f.nodes, (std::vector<std::string>{"ECU_Engine", "ECU_Gearbox", "Dashboard", "Logger"}));

  struct Expect {
    std::string_view name;
    uint32_t id;
    bool extended;
    int dlc;
    std::string_view sender;
    std::optional<int64_t> cycle;
    size_t signals;
  };
  // cycle is the GenMsgCycleTime value, and the file's default where the message sets none, as for
  // TestPattern.
  const Expect expected[] = {
      {"EngineData", 0x100, false, 8, "ECU_Engine", 10, 3},
      {"GearboxStatus", 0x18FEF1FE, true, 6, "ECU_Gearbox", 20, 2},
      {"DiagResponse", 0x400, false, 8, "ECU_Engine", 0, 5},
      {"TestPattern", 0x600, false, 8, "Logger", 100, 1},  // the default of GenMsgCycleTime
      {"WheelSpeedsFrontAxleAndRearAxle", 0x500, false, 4, "ECU_Gearbox", 100, 2},
      {"Heartbeat", 0x700, false, 1, "Dashboard", 100, 0},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.name);
    const DbcMessage& m = byName(f, e.name);
    EXPECT_EQ(m.id, e.id);
    EXPECT_EQ(m.extended, e.extended);
    EXPECT_EQ(m.dlc, e.dlc);
    EXPECT_EQ(m.transmitter, e.sender);
    EXPECT_EQ(m.cycleTimeMs, e.cycle);
    EXPECT_EQ(m.signalList.size(), e.signals);
    EXPECT_TRUE(m.usable);
    EXPECT_EQ(m.reason, std::nullopt);
  }

  const DbcMessage& engine = f.messages[0];
  // rawId is the number as written in BO_. For a standard frame it equals id; for an extended one
  // the DBC form also sets bit 31, which id leaves out.
  EXPECT_EQ(engine.rawId, 256u);
  EXPECT_EQ(engine.comment, "Engine speed, coolant and throttle.\nSent every 10 ms; the \"rpm\" unit is per minute.");
  // line is the 1-based file line of the message's BO_ statement, the number that warnings quote
  // for a message.
  EXPECT_EQ(engine.line, 41);
  const DbcSignal& speed = engine.signalList[0];
  EXPECT_EQ(speed.name, "EngineSpeed");
  EXPECT_TRUE(speed.motorola);
  EXPECT_FALSE(speed.isSigned);
  // Motorola start bit 7 is the top bit of byte 1, so 16 bits run on through byte 2.
  EXPECT_EQ(speed.startBit, 7);
  EXPECT_EQ(speed.length, 16);
  EXPECT_DOUBLE_EQ(speed.factor, 0.25);
  EXPECT_DOUBLE_EQ(speed.maximum, 16383.75);
  EXPECT_EQ(speed.unit, "rpm");
  EXPECT_EQ(speed.receivers, (std::vector<std::string>{"Dashboard", "ECU_Gearbox"}));
  EXPECT_EQ(speed.bytes, (std::vector<int>{1, 2}));
  const DbcSignal& coolant = engine.signalList[1];
  EXPECT_TRUE(coolant.isSigned);
  EXPECT_FALSE(coolant.motorola);
  EXPECT_DOUBLE_EQ(coolant.offset, -40);
  EXPECT_DOUBLE_EQ(coolant.minimum, -40);
  EXPECT_EQ(coolant.bytes, std::vector<int>{3});
  EXPECT_EQ(engine.signalList[2].bytes, (std::vector<int>{4, 5}));  // Motorola start 27, 12 bits
  EXPECT_EQ(engine.signalList[2].unit, "%");
  // coveredBytes is the sorted union of the signals' bytes: {1,2}, {3} and {4,5} give 1 to 5.
  EXPECT_EQ(engine.coveredBytes(), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(f.messages[1].signalList[1].receivers, (std::vector<std::string>{"Dashboard", "Logger"}));

  const DbcMessage& diag = byName(f, "DiagResponse");
  std::vector<std::optional<std::string>> marks;
  for (const DbcSignal& s : diag.signalList) marks.push_back(s.multiplexer);
  // Multiplexer marks are kept as the text written in the SG_ line; a plain signal has none.
  EXPECT_EQ(marks, (std::vector<std::optional<std::string>>{"M", "m0", "m1", "m2M", "m"}));
  EXPECT_EQ(diag.signalList[4].name, "Odd");
  EXPECT_EQ(diag.signalList[2].bytes, (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(diag.comment, std::nullopt);

  const DbcSignal& pattern = byName(f, "TestPattern").signalList[0];
  EXPECT_EQ(pattern.name, "64_BIT_LE");
  EXPECT_EQ(pattern.bytes, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(pattern.receivers, std::vector<std::string>{"Vector__XXX"});
  EXPECT_EQ(pattern.multiplexer, std::nullopt);

  const DbcMessage& wheels = byName(f, "WheelSpeedsFrontAxleAndRearAxle");
  EXPECT_EQ(wheels.signalList[0].name, "WheelSpeedFrontLeftFiltered");
  EXPECT_EQ(wheels.signalList[1].name, "WheelSpeedFrontRightFiltered");
  // A message with no signals covers no bytes.
  EXPECT_EQ(byName(f, "Heartbeat").coveredBytes(), std::vector<int>{});
}

TEST(DbcRead, BytesASignalCovers) {
  struct Case {
    int start;
    int length;
    bool motorola;
    std::vector<int> bytes;
  };
  // Motorola counts down from the start bit within its byte, then goes on at the next byte's top
  // bit. So 0|2 touches bytes 1 and 2, and 55|24 touches bytes 7 to 9. Intel counts upward, so
  // 12|12 spans bits 12-23, bytes 2 and 3. Bytes reach up to 64: start 504 is byte 64, while start
  // 512 and a zero length cover nothing.
  const Case cases[] = {
      {7, 16, true, {1, 2}},
      {3, 12, true, {1, 2}},
      {7, 8, true, {1}},
      {0, 1, true, {1}},
      {0, 2, true, {1, 2}},
      {39, 1, true, {5}},
      {55, 24, true, {7, 8, 9}},
      {0, 8, false, {1}},
      {4, 8, false, {1, 2}},
      {12, 12, false, {2, 3}},
      {0, 64, false, {1, 2, 3, 4, 5, 6, 7, 8}},
      {504, 8, false, {64}},
      {3, 0, false, {}},
      {512, 8, false, {}},  // beyond the longest frame
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << "|" << c.length << (c.motorola ? "@0" : "@1"));
    // @0 marks Motorola and @1 Intel byte order, and + marks unsigned.
    const std::string text = "BO_ 1 M: 8 N\n SG_ S : " + std::to_string(c.start) + "|" + std::to_string(c.length) +
                             (c.motorola ? "@0+" : "@1+") + " (1,0) [0|0] \"\" X\n";
    const DbcFile f = readDbc(text);
    ASSERT_EQ(f.messages.size(), 1u);
    ASSERT_EQ(f.messages[0].signalList.size(), 1u);
    EXPECT_EQ(f.messages[0].signalList[0].bytes, c.bytes);
  }
}

TEST(DbcRead, TextEncodingsAndLineEnds) {
  const std::string lf =
      "BU_: A B\n"
      "BO_ 2047 Frame: 8 A\n"
      " SG_ Temp : 0|8@1+ (1,0) [0|255] \"\xC2\xB0"
      "C\" B\n"
      "CM_ BO_ 2047 \"two\nlines\";\n";
  // Every LF is replaced, the one inside the comment string too, so CR and CRLF must come out as
  // LF inside strings as well.
  auto replaced = [&](std::string_view eol) {
    std::string out;
    for (const char c : lf) {
      if (c == '\n')
        out.append(eol);
      else
        out.push_back(c);
    }
    return out;
  };
  const std::string cp1252 = [&] {
    std::string s = lf;
    // This variant holds the unit in a single-byte form, yet reading must still give the two UTF-8
    // bytes checked below.
    s.replace(s.find("\xC2\xB0"), 2, "\xB0");
    return s;
  }();
  struct Case {
    const char* name;
    std::string bytes;
    std::string comment;
  };
  // Each byte variant must read to the same single message with no warning: the BOM is dropped and
  // the comment's line end comes out as LF.
  const Case cases[] = {
      {"LF", lf, "two\nlines"},
      {"CRLF", replaced("\r\n"), "two\nlines"},
      {"CR", replaced("\r"), "two\nlines"},
      {"UTF-8 with BOM", "\xEF\xBB\xBF" + lf, "two\nlines"},
      {"Windows-1252", cp1252, "two\nlines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DbcFile f = readDbc(c.bytes);
    EXPECT_EQ(warningTexts(f), std::vector<std::string>{});
    ASSERT_EQ(f.messages.size(), 1u);
    const DbcMessage& m = f.messages[0];
    // 2047 is the largest 11-bit identifier, so the frame stays standard.
    EXPECT_EQ(m.id, 0x7FFu);
    EXPECT_FALSE(m.extended);
    ASSERT_EQ(m.signalList.size(), 1u);
    EXPECT_EQ(m.signalList[0].unit,
              "\xC2\xB0"
              "C");
    EXPECT_EQ(m.signalList[0].receivers, std::vector<std::string>{"B"});
    EXPECT_EQ(m.comment, c.comment);
  }

  // A whole Windows-1252 fixture comes out as UTF-8 in names, nodes, units and comments alike.
  const DbcFile body = readDbcFile(kFixtures / "body_cp1252.dbc");
  EXPECT_EQ(warningTexts(body), std::vector<std::string>{});
  EXPECT_EQ(namesOf(body), (std::vector<std::string>{"KlimaStatus", "T\xC3\xBCrStatus"}));
  EXPECT_EQ(body.nodes, (std::vector<std::string>{"Klima", "T\xC3\xBCr"}));
  const DbcMessage& klima = body.messages[0];
  EXPECT_EQ(klima.signalList[0].unit,
            "\xC2\xB0"
            "C");
  EXPECT_EQ(klima.signalList[1].name,
            "L\xC3\xBC"
            "fterstufe");
  EXPECT_EQ(klima.signalList[2].unit, "m\xC2\xB3/h");
  EXPECT_EQ(klima.comment,
            "Temperatur in \xC2\xB0"
            "C, Stufe 0\xE2\x80\xA6"
            "15");
  EXPECT_EQ(klima.cycleTimeMs, 500);
  EXPECT_EQ(body.messages[1].cycleTimeMs, std::nullopt);  // no default in this file
}

TEST(DbcRead, LengthsIdentifiersAndBrokenStatements) {
  const DbcFile f = readDbcFile(kFixtures / "fd_and_bad.dbc");
  EXPECT_EQ(namesOf(f), (std::vector<std::string>{"FdObjectList", "BadBits", "TooLarge", "ZeroLength", "Short",
                                                  "ShortAgain", "FdTwelve", "Fine"}));
  struct Expect {
    std::string_view name;
    uint32_t id;
    bool extended;
    std::string reason;  // empty: usable
  };
  const Expect expected[] = {
      {"FdObjectList", 0x200, true, "64 data bytes: the gateway carries at most 8"},
      {"BadBits", 0x00000000, true, "identifier 0xE0000000 is out of range"},
      {"TooLarge", 0x30000000, true, "identifier 0x30000000 is out of range"},
      {"ZeroLength", 300, false, "length 0"},
      {"Short", 301, false, ""},
      {"ShortAgain", 301, false, ""},
      {"FdTwelve", 20, false, "12 data bytes: the gateway carries at most 8"},
      {"Fine", 22, false, ""},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.name);
    const DbcMessage& m = byName(f, e.name);
    EXPECT_EQ(m.id, e.id);
    EXPECT_EQ(m.extended, e.extended);
    EXPECT_EQ(m.usable, e.reason.empty());
    EXPECT_EQ(m.reason ? noteText(*m.reason) : "", e.reason);
  }
  // A signal of a 64-byte message may reach byte 64.
  EXPECT_EQ(byName(f, "FdObjectList").signalList[1].bytes, std::vector<int>{64});
  EXPECT_EQ(byName(f, "Fine").signalList.size(), 1u);  // the signals of the unreadable message went nowhere
  EXPECT_EQ(warningTexts(f), (std::vector<std::string>{
                                 "line 16: signal Beyond reaches beyond the 2 data bytes of message Short",
                                 "line 24: BO_ statement could not be read, skipped",
                                 "line 18: message ShortAgain has the identifier of message Short (line 15)",
                             }));
}

TEST(DbcRead, BadInputGivesWarningsNeverACrash) {
  struct Case {
    const char* name;
    std::string bytes;
    size_t messages;
    std::vector<std::string> warnings;
  };
  const std::string eds = "[File]\nDescText = \"Adapter\"\nCreateDate = 01-01-2020\n[Device]\nVendCode = 1\n";
  // A run of unrecognised lines gives one warning at its first line, as the EDS text and
  // hello/world show. An unknown keyword takes its continuation line along, and a bare keyword as
  // in an NS_ list passes silently. An unclosed string runs to the end of the file, so BO_ 2 is
  // lost. Signals before any message, or under an unreadable BO_, vanish without a warning of
  // their own.
  const Case cases[] = {
      {"empty", "", 0, {}},
      {"only a BOM", "\xEF\xBB\xBF", 0, {}},
      {"an EDS file", eds, 0, {"line 1: not a DBC statement, skipped"}},
      {"truncated in a string",
       "BO_ 1 A: 8 N\nCM_ BO_ 1 \"never closed\nBO_ 2 B: 8 N\n",
       1,
       {"line 2: a string is not closed before the end of the file; the statement is skipped"}},
      {"string with an escaped quote at the end", "CM_ BO_ 1 \"x\\\"\";\nBO_ 1 A: 8 N\n", 1, {}},
      {"broken signal",
       "BO_ 1 A: 8 N\n SG_ S : 0|8@2+ (1,0) [0|0] \"\" X\n SG_ T : 0|8@1+ (1,0) [0|0] \"\" X\n",
       1,
       {"line 2: SG_ statement could not be read, skipped"}},
      {"broken attribute",
       "BO_ 1 A: 8 N\nBA_ \"GenMsgCycleTime\" BO_ 1 fast;\n",
       1,
       {"line 2: BA_ statement could not be read, skipped"}},
      {"cycle time with text after its digits",
       "BO_ 1 A: 8 N\nBA_ \"GenMsgCycleTime\" BO_ 1 100ms;\n",
       1,
       {"line 2: BA_ statement could not be read, skipped"}},
      {"raw id beyond 32 bits",
       "BO_ 4294967296 A: 8 N\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\n",
       0,
       {"line 1: BO_ statement could not be read, skipped"}},
      {"negative length", "BO_ 1 A: -1 N\n", 0, {"line 1: BO_ statement could not be read, skipped"}},
      {"signal before any message", " SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\nBO_ 1 A: 8 N\n", 1, {}},
      {"text before the first statement", "hello\nworld\nBO_ 1 A: 8 N\n", 1, {"line 1: not a DBC statement, skipped"}},
      {"a stray line after a signal",
       "BO_ 1 A: 8 N\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\n\nstray words\nBO_ 2 B: 8 N\n",
       2,
       {"line 4: not a DBC statement, skipped"}},
      {"text after a comment's semicolon",
       "BO_ 1 A: 8 N\r\nCM_ BO_ 1 \"a\r\nb\"; more\r\n",
       1,
       {"line 3: not a DBC statement, skipped"}},
      {"an unknown keyword",
       "BO_ 1 A: 8 N\nNEW_THING_ 1 2 3;\n  and its second line\nBO_ 2 B: 8 N\n",
       2,
       {"line 2: unknown statement NEW_THING_, skipped"}},
      {"an unknown keyword alone, as in the NS_ list", "NS_ :\n\tNEW_THING_\n\tCM_\nBO_ 1 A: 8 N\n", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DbcFile f = readDbc(c.bytes);
    EXPECT_EQ(f.messages.size(), c.messages);
    EXPECT_EQ(warningTexts(f), c.warnings);
  }

  // Random bytes and a megabyte line: bounded warnings, no crash.
  std::mt19937 gen(7);
  std::string binary(1 << 20, '\0');
  for (char& b : binary) b = static_cast<char>(gen());
  EXPECT_LE(readDbc(binary).warnings.size(), 1001u);
  std::string manyBroken;
  for (int i = 0; i < 3000; ++i) manyBroken += "BO_ x\n";
  const DbcFile broken = readDbc(manyBroken);
  // 3000 broken statements give 1000 warnings and one summary counting the 2000 left out, 1001 in
  // all.
  ASSERT_EQ(broken.warnings.size(), 1001u);
  EXPECT_EQ(noteText(broken.warnings.back()), "2000 further warnings left out");
  // A name and a comment of a megabyte each are kept whole, so no line length limit cuts them.
  const std::string longLine =
      "BO_ 5 " + std::string(1 << 20, 'N') + ": 8 E\nCM_ BO_ 5 \"" + std::string(1 << 20, 'c') + "\";\n";
  const DbcFile big = readDbc(longLine);
  ASSERT_EQ(big.messages.size(), 1u);
  EXPECT_EQ(big.messages[0].name.size(), size_t{1} << 20);
  EXPECT_EQ(big.messages[0].comment->size(), size_t{1} << 20);
}

TEST(DbcRead, CycleTimeNumbers) {
  struct Case {
    const char* value;
    std::optional<int64_t> cycle;  // the default 20 stays when the value cannot be read
  };
  // Hex with either prefix case is read, and decimals and exponents round, 99.6 to 100. A value
  // that cannot be read keeps the default 20, while -5 leaves no cycle time at all.
  const Case cases[] = {{"100", 100}, {"0x64", 100},        {"0X1F4", 500}, {"99.6", 100}, {"1e2", 100},
                        {"0", 0},     {"-5", std::nullopt}, {"0x", 20},     {"100ms", 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const DbcFile f = readDbc(std::string("BO_ 1 A: 8 N\nBA_DEF_DEF_ \"GenMsgCycleTime\" 20;\n") +
                              "BA_ \"GenMsgCycleTime\" BO_ 1 " + c.value + ";\n");
    ASSERT_EQ(f.messages.size(), 1u);
    EXPECT_EQ(f.messages[0].cycleTimeMs, c.cycle);
  }
}

TEST(DbcRead, FilesThatCannotBeRead) {
  TempDir dir;
  // A missing path and a directory both throw FileError rather than giving an empty file.
  EXPECT_THROW(readDbcFile(dir / "missing.dbc"), FileError);
  EXPECT_THROW(readDbcFile(dir.path()), FileError);
  const fs::path huge = dir / "huge.dbc";
  writeText(huge, "BO_ 1 A: 8 N\n");
  fs::resize_file(huge, kDbcMaxFileBytes + 1);  // sparse: no disk used
  try {
    readDbcFile(huge);
    FAIL() << "read a file above the limit";
  } catch (const FileError& e) {
    // The reason names the limit in megabytes.
    EXPECT_NE(e.reason().find("larger than 64 MB"), std::string::npos) << e.reason();
  }
}

TEST(DbcDecode, SignalValues) {
  // Intel reads little-endian: 0|16 gives 0x3412, 12|8 joins the high nibble of 0x34 with the low
  // nibble of 0xF0 into 0x03, and signed 16|8 reads 0xF0 as -16. Motorola reads big-endian: 7|16
  // gives 0x1234, and 3|12 the low nibble of 0x12 followed by 0x34, 0x234. The value is raw times
  // factor plus offset, 0x12 * 0.5 - 40 = -31, and bits beyond the data read as 0.
  const std::vector<uint8_t> data = {0x12, 0x34, 0xF0, 0x0F, 0x80, 0x00, 0x00, 0x01};
  struct Case {
    const char* name;
    int start;
    int length;
    bool motorola;
    bool isSigned;
    double factor;
    double offset;
    double value;
  };
  const Case cases[] = {
      {"Intel byte", 0, 8, false, false, 1, 0, 0x12},
      {"Intel word", 0, 16, false, false, 1, 0, 0x3412},
      {"Intel nibble across bytes", 12, 8, false, false, 1, 0, 0x03},
      {"Intel signed", 16, 8, false, true, 1, 0, -16},
      {"Motorola word", 7, 16, true, false, 1, 0, 0x1234},
      {"Motorola 12 bits from bit 3", 3, 12, true, false, 1, 0, 0x234},
      {"Motorola signed", 23, 16, true, true, 1, 0, static_cast<int16_t>(0xF00F)},
      {"factor and offset", 0, 8, false, false, 0.5, -40, 0x12 * 0.5 - 40},
      {"beyond the data reads 0", 64, 8, false, false, 1, 0, 0},
      {"64 bits", 0, 64, false, false, 1, 0, 72058144061142034.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DbcSignal s;
    s.startBit = c.start;
    s.length = c.length;
    s.motorola = c.motorola;
    s.isSigned = c.isSigned;
    s.factor = c.factor;
    s.offset = c.offset;
    EXPECT_DOUBLE_EQ(decodeSignal(s, data), c.value);
  }
}

TEST(DbcNotes, EveryKeyHasAnEnglishText) {
  for (const std::string_view key :
       {msg::kDbcBrokenStatement, msg::kDbcDuplicateId, msg::kDbcIdOutOfRange, msg::kDbcLengthZero,
        msg::kDbcMoreWarnings, msg::kDbcNotStatement, msg::kDbcSignalBeyondLength, msg::kDbcTooLong,
        msg::kDbcUnclosedString, msg::kDbcAlreadyListed, msg::kDbcNoFreeRow, msg::kDbcNoFreePositions}) {
    // Each key must resolve to an English text that differs from the key itself.
    EXPECT_NE(noteText(Note{key, {}}), key);
  }
  TextTable texts;
  // A loaded text replaces the English one, and %1 is filled from the note's first argument.
  texts.setMessage(msg::kDbcLengthZero, "Laenge %1");
  EXPECT_EQ(noteText(Note{msg::kDbcLengthZero, {"0"}}, texts), "Laenge 0");
}

}  // namespace
}  // namespace konfex
