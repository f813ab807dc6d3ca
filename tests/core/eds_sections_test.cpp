/*
 * Tests decode EDS text with decodeEdsSections and decodeEds, and read files with
 * readEdsDescription. A connection's O>T and T>O sizes come from its size fields when they are
 * present. A size field may be a number or a ParamN reference, which uses that parameter's
 * default. Otherwise the size falls back to the format field's assembly, which uses its Size field
 * or the sum of its members rounded up to bytes. Each failure is reported as an EdsSizeProblem
 * plus the text that caused it. Further tests cover reading device identity in several encodings,
 * file limits, and the default RPI.
 */
#include "core/editors/eds_sections.h"

#include <fstream>

#include <gtest/gtest.h>

#include "test_support.h"

namespace konfex {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeText;

// A connection entry with the given O > T size and format and T > O size and format.
std::string connection(std::string_view sizeOT, std::string_view formatOT, std::string_view sizeTO,
                       std::string_view formatTO, std::string_view rpi = "") {
  // The optional rpi goes into the third field, followed by O>T size and format, an empty field,
  // and T>O size and format. The remaining fields stay fixed.
  return "[Connection Manager]\nConnection1 = 0x04010002, 0x44640405, " + std::string(rpi) + "," + std::string(sizeOT) +
         "," + std::string(formatOT) + ",," + std::string(sizeTO) + "," + std::string(formatTO) +
         ",,,,, \"Owner\", \"\", \"20 04 24 01 2C 96 2C 64\";\n";
}

// Decodes the same text twice: once into sections, where assemblies and parameters are looked up,
// and once into the connection list. If the list is empty it returns empty sizes so the loop keeps
// going after the failed expectation.
EdsConnectionSizes sizesOf(const std::string& text) {
  const EdsSections sections = decodeEdsSections(text);
  const auto list = decodeEds(text);
  EXPECT_EQ(list.size(), 1u) << text;
  if (list.empty()) return {};
  return edsConnectionSizes(sections, list.front());
}

TEST(EdsSizes, KnownSizesAndUnresolvableOnes) {
  constexpr auto kNone = EdsSizeProblem::None;
  const std::string assemblies =
      "[Assembly]\n"
      "Assem100 = \"In\", \"20 04 24 64\", 12, 0x0000,,,;\n"  // Size field
      "Assem101 = \"Members\",,, ,,, 16, Param1, 8,, 3, ;\n"  // 27 bits with padding: 4 bytes
      "Assem102 = \"Nested\",,,,,,, Assem100, , Param2;\n"    // 12 bytes + Param2's 4-byte data
      "Assem103 = \"Loop A\",,,,,,, Assem104;\n"
      "Assem104 = \"Loop B\",,,,,,, Assem103;\n"
      "Assem105 = \"Bad size\",, twelve,,,;\n"
      "Assem106 = \"Missing member\",,,,,,, Assem999;\n"
      "Assem107 = \"Size wins\", , 6,,,, 800, Param1;\n"
      "Assem108 = \"Size from a parameter\", , Param3,,,;\n"
      "Assem109 = \"No size, no members\",,,,,,;\n"
      "Assem110 = \"Shared member\",,,,,,, Assem100, , Assem100;\n"
      "[Params]\n"
      "Param1 = 0, , \"\", 0x0000, 0xC7, 2, \"P1\", \"\", \"\", 0, 100, 7;\n"
      "Param2 = 0, , \"\", 0x0000, 0xC8, 4, \"P2\", \"\", \"\", 0, 100, abc;\n"
      "Param3 = 0, , \"\", 0x0000, 0xC7, 2, \"P3\", \"\", \"\", 0, 100, 0x20;\n";
  struct Case {
    const char* name;
    std::string entry;
    EdsSize ot;
    EdsSize to;
  };
  // Each EdsSize holds bytes, a problem and the culprit text. A number in the size field beats the
  // format's assembly, so 8 is used instead of 12. Lookups ignore case ("assem100"). Assem102
  // gives 12 + 4 = 16, and Assem110 gives 12 + 12 = 24. Param1's default 7 and Param3's default
  // 0x20 = 32 become sizes directly. Assem107's Size of 6 beats its members. A loop names Assem103
  // whichever end it starts from. A direction with neither size nor format is NoSize with an empty
  // culprit. A negative number and a parameter used as a format both count as NotANumber.
  const std::vector<Case> cases = {
      {"explicit numbers", connection("8", "Assem100", "0x10", "Assem100"), {8, kNone, {}}, {16, kNone, {}}},
      {"assembly Size field", connection("", "Assem100", "", "assem100"), {12, kNone, {}}, {12, kNone, {}}},
      {"member bits rounded up", connection("", "Assem101", "", "Assem100"), {4, kNone, {}}, {12, kNone, {}}},
      {"nested assembly and parameter data size",
       connection("", "Assem102", "", "Assem110"),
       {16, kNone, {}},
       {24, kNone, {}}},
      {"parameter default as size", connection("Param1", "Assem100", "Param3", ""), {7, kNone, {}}, {32, kNone, {}}},
      {"assembly Size wins over members, Size from a parameter",
       connection("", "Assem107", "", "Assem108"),
       {6, kNone, {}},
       {32, kNone, {}}},
      {"loop",
       connection("", "Assem103", "", "Assem104"),
       {std::nullopt, EdsSizeProblem::Loop, "Assem103"},
       {std::nullopt, EdsSizeProblem::Loop, "Assem103"}},
      {"missing references",
       connection("", "Assem998", "Param9", ""),
       {std::nullopt, EdsSizeProblem::MissingReference, "Assem998"},
       {std::nullopt, EdsSizeProblem::MissingReference, "Param9"}},
      {"missing member",
       connection("", "Assem106", "", ""),
       {std::nullopt, EdsSizeProblem::MissingReference, "Assem999"},
       {std::nullopt, EdsSizeProblem::NoSize, ""}},
      {"not numbers",
       connection("eight", "", "", "Assem105"),
       {std::nullopt, EdsSizeProblem::NotANumber, "eight"},
       {std::nullopt, EdsSizeProblem::NotANumber, "Assem105: \"twelve\""}},
      {"parameter default not a number",
       connection("Param2", "", "-4", ""),
       {std::nullopt, EdsSizeProblem::NotANumber, "Param2: \"abc\""},
       {std::nullopt, EdsSizeProblem::NotANumber, "-4"}},
      {"format that is no assembly, assembly without size",
       connection("", "Param1", "", "Assem109"),
       {std::nullopt, EdsSizeProblem::NotANumber, "Param1"},
       {std::nullopt, EdsSizeProblem::NoSize, "Assem109"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The connection section comes before the Assembly and Params sections, so lookups cannot rely
    // on sections appearing first.
    const EdsConnectionSizes sizes = sizesOf(c.entry + assemblies);
    EXPECT_EQ(sizes.ot, c.ot);
    EXPECT_EQ(sizes.to, c.to);
  }
}

TEST(EdsSizes, HugeAndDeepAssembliesStayBoundedAndFast) {
  // A chain of 2000 assemblies each holding the next one twice: resolved once each, 2^2000 without that.
  std::string text = connection("", "Assem1", "", "Assem1") + "[Assembly]\n";
  for (int i = 1; i < 2000; ++i)
    text += "Assem" + std::to_string(i) + " = \"\",,,,,,, Assem" + std::to_string(i + 1) + ",, Assem" +
            std::to_string(i + 1) + ";\n";
  // Each level holds its successor twice, so the size doubles per level. Assem1990 is 10 levels
  // above Assem2000, giving 2^10 = 1024 bytes. Assem1 would need 2^1999 bytes.
  text += "Assem2000 = \"\",, 1;\n";
  const EdsConnectionSizes sizes = sizesOf(text);
  // The resolved size is too large to hold, so no byte count is given and the problem is TooLarge
  // instead.
  EXPECT_FALSE(sizes.ot.bytes);
  EXPECT_EQ(sizes.ot.problem, EdsSizeProblem::TooLarge);
  EXPECT_EQ(edsAssemblySize(decodeEdsSections(text), "Assem1990").bytes, 1024);
}

TEST(EdsSections, DeviceReadWithTheImportTextRules) {
  // The text tests several import rules at once. '$' starts a comment outside quotes but not
  // inside "Ex$ample". Adjacent quoted strings join into one. Hex numbers work, and two entries
  // can share a line. A ProdCode in a later section must not override the one in Device.
  const std::string device =
      "$ header comment\n"
      "[Device]\n"
      "  VendCode = 0x51D;   $ hex\n"
      "  VendName = \"Ex$ample \"\n"
      "             \"Drives\";\n"
      "  ProdType = 12;\n"
      "  ProdCode = 4711;\n"
      "  MajRev = 3; MinRev = 9;\n"
      "  ProdName = \"Ventil\xC3\xA4nde\";\n"
      "[Device Classification]\n"
      "  ProdCode = 1;\n";
  const EdsDevice expected{0x51D, "Ex$ample Drives", 12, 4711, 3, 9, "Ventil\xC3\xA4nde"};
  struct Case {
    const char* name;
    std::string bytes;
    EdsDevice device;
  };
  std::string crlf;
  for (const char c : device) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // The two-byte UTF-8 'ä' becomes the single Windows-1252 byte 0xE4. The expected name stays
  // UTF-8, so the reader must convert it.
  std::string latin1 = device;
  latin1.replace(latin1.find("\xC3\xA4"), 2, "\xE4");
  // A UTF-16 LE byte-order mark, then one zero byte after each character. 0xC3 is dropped and 0xA4
  // becomes 0xE4, so 'ä' ends up as the code unit E4 00.
  std::string utf16 = "\xFF\xFE";
  for (const char c : device) {
    if (static_cast<unsigned char>(c) == 0xC3) continue;
    utf16 += static_cast<unsigned char>(c) == 0xA4 ? '\xE4' : c;
    utf16 += '\0';
  }
  const std::vector<Case> cases = {
      {"utf-8 with lf", device, expected},
      {"utf-8 with byte-order mark and cr lf", "\xEF\xBB\xBF" + crlf, expected},
      {"windows-1252", latin1, expected},
      {"utf-16 le", utf16, expected},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(dir.path() / "a.eds", c.bytes);
    const EdsReadResult read = readEdsDescription(dir.path() / "a.eds");
    // If there is a read problem, the sections are meaningless, so this case stops here.
    ASSERT_EQ(read.problem, EdsReadProblem::None);
    EXPECT_TRUE(read.sections.hasDevice);
    EXPECT_EQ(read.sections.device, c.device);
  }
}

TEST(EdsSections, BadFilesGiveAReasonAndNoCrash) {
  TempDir dir;
  EXPECT_EQ(readEdsDescription(dir.path() / "missing.eds").problem, EdsReadProblem::Unreadable);
  // A directory is treated the same as a missing file.
  EXPECT_EQ(readEdsDescription(dir.path()).problem, EdsReadProblem::Unreadable);
  {
    // Seeking past the limit and writing one byte makes a file of kEdsMaxFileBytes + 1 bytes
    // without writing the rest.
    std::ofstream big(dir.path() / "big.eds", std::ios::binary);
    big.seekp(static_cast<std::streamoff>(kEdsMaxFileBytes));
    big.put('x');
  }
  EXPECT_EQ(readEdsDescription(dir.path() / "big.eds").problem, EdsReadProblem::TooLarge);
  std::string binary;
  // Arbitrary non-text bytes must decode without error, leaving simply no Device section.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919) & 0xFF);
  writeText(dir.path() / "binary.eds", binary);
  const EdsReadResult read = readEdsDescription(dir.path() / "binary.eds");
  EXPECT_EQ(read.problem, EdsReadProblem::None);
  EXPECT_FALSE(read.sections.hasDevice);
  // An entry that never ends takes at most its limit, and a section line still ends it.
  const EdsSections open =
      decodeEdsSections("[Assembly]\nAssem1 = \"" + std::string(200000, 'a') + "\n[Device]\nVendCode = 5;\n");
  // Section names and entry keys are stored in uppercase, as the "ASSEM1" lookup shows.
  EXPECT_LE(open.assemblies.at("ASSEM1").size(), kEdsMaxEntryBytes);
  EXPECT_EQ(open.device.vendCode, 5u);
}

TEST(EdsSections, DefaultRpiFromTheNumberOrAParameter) {
  const std::string params = "[Params]\nParam5 = 0,,\"\",0,0xC8,4,\"RPI\",\"us\",\"\",1000,100000,20000;\n";
  struct Case {
    const char* rpi;
    std::optional<int64_t> micros;
  };
  // A plain number is taken as microseconds, and ParamN takes the parameter's default of 20000. An
  // empty field, an unknown parameter and 0 all give no RPI.
  for (const Case& c : {Case{"10000", 10000}, Case{"Param5", 20000}, Case{"", std::nullopt},
                        Case{"Param6", std::nullopt}, Case{"0", std::nullopt}}) {
    SCOPED_TRACE(c.rpi);
    const std::string text = connection("8", "", "8", "", c.rpi) + params;
    EXPECT_EQ(edsDefaultRpiMicroseconds(decodeEdsSections(text), decodeEds(text).at(0)), c.micros);
  }
}

}  // namespace
}  // namespace konfex
