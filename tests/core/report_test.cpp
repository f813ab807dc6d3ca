#include "core/report/report.h"

#include <regex>

#include <gtest/gtest.h>

#include "core/editors/editors.h"
#include "core/image/image_dump.h"
#include "core/io/xml.h"
#include "test_support.h"

namespace konfex::test {
namespace {

// A small configuration with every kind of position: receive rows 1 and 2 both put 10 (row 2's Enable is
// "y": the editor counts it, the compiler does not), row 3 puts 20 twice; the send frame takes 11 (put by
// row 1) and 30 (put by nobody); one of two connections is enabled.
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeText(paths_.receiveFrames,
              "<Receive_Frames>"
              "<row Enable=\"Y\" COBID=\"0x100\" CAN_Type=\"2.0A (11 bits)\" Dim=\"2\" TimeOut=\"500\" Byte1=\"10\" "
              "Byte2=\"11\" Mnemonic=\"Speed &lt;b&gt;\"/>"
              "<row Enable=\"y\" COBID=\"0x101\" CAN_Type=\"2.0A (11 bits)\" Dim=\"1\" Byte1=\"10\" Mnemonic=\"\"/>"
              "<row Enable=\"Y\" COBID=\"0x1234\" CAN_Type=\"2.0B (29 bits)\" Dim=\"2\" Byte1=\"20\" Byte2=\"20\" "
              "Mnemonic=\"Twice, &quot;quoted&quot;\"/>"
              "</Receive_Frames>");
    writeText(paths_.sendFrames,
              "<Transmit_Frames><row Enable=\"Y\" COBID=\"0x200\" CAN_Type=\"2.0A (11 bits)\" Dim=\"2\" OnChange=\"Y\" "
              "OnTimer=\"Y\" Time=\"100\" Byte1=\"11\" Byte2=\"30\" Mnemonic=\"Set\"/></Transmit_Frames>");
    writeText(paths_.connections,
              "<EtherNetIP_Master_Access>"
              "<row Enable=\"N\" IP_Address=\"10.0.0.1\" Num_Input=\"9\" Mnemonic=\"Off\"/>"
              "<row Enable=\"Y\" IP_Address=\"10.0.0.2\" Num_Input=\"4\" Num_Output=\"2\" Time_Poll=\"20\" "
              "Mnemonic=\"Valve\"/></EtherNetIP_Master_Access>");
  }

  TempDir dir_;
  std::filesystem::path folder_ = dir_ / "Plant 7";
  ProjectPaths paths_ = (std::filesystem::create_directories(folder_), ProjectPaths::in(folder_));
  TextTable texts_;
};

TEST_F(ReportTest, MapClassesCountsAndUsersFollowTheImage) {
  const DataMap map = mapProject(paths_).map;
  struct Case {
    int position;
    PositionClass expected;
  };
  for (const Case c : {Case{10, PositionClass::Put}, Case{11, PositionClass::PutAndTaken},
                       Case{20, PositionClass::Conflict}, Case{30, PositionClass::TakenNotPut},
                       Case{0, PositionClass::Free}, Case{1499, PositionClass::Free}, Case{1500, PositionClass::Free}})
    EXPECT_EQ(map.classOf(c.position), c.expected) << c.position;
  EXPECT_EQ(map.count(PositionClass::Conflict), 1u);
  EXPECT_EQ(map.count(PositionClass::PutAndTaken), 1u);
  EXPECT_EQ(map.count(PositionClass::TakenNotPut), 1u);
  EXPECT_EQ(map.count(PositionClass::Put), 1u);
  EXPECT_EQ(map.count(PositionClass::Free), 1496u);
  EXPECT_EQ(map.conflicts, (std::vector<uint16_t>{20}));

  // Position 10: the image puts it once (row 2's "y" is not "Y" to the compiler), so the map, whose list
  // names one put, flags no conflict there; the editor, which shows row 2 as enabled, marks one.
  ASSERT_NE(map.useOf(10), nullptr);
  EXPECT_EQ(map.useOf(10)->puts.size(), 1u);
  EXPECT_FALSE(map.useOf(10)->conflict());
  EXPECT_EQ(map.useOf(20)->conflictRows, (std::vector<int>{3}));
  EXPECT_EQ(map.useOf(11)->puts[0].mnemonic, "Speed <b>");
  EXPECT_EQ(map.useOf(11)->takes[0].mnemonic, "Set");
  EXPECT_EQ(map.useOf(0), nullptr);

  ASSERT_EQ(map.connections.size(), 1u);
  EXPECT_EQ(map.connections[0].row, 2);
  EXPECT_EQ(map.connections[0].mnemonic, "Valve");

  const std::vector<std::string> lines = positionLines(map, 11, texts_);
  EXPECT_EQ(lines, (std::vector<std::string>{"Position 11: Put and taken (CAN to CAN)",
                                             "Receive row 1, CobID 0x100, byte 2: Speed <b>",
                                             "Send row 1, CobID 0x200, byte 1: Set"}));
  EXPECT_EQ(positionLines(map, 20, texts_).back(), "Conflict: put by receive rows 3");
}

TEST_F(ReportTest, AnEditorsUnsavedTableStandsInForItsFile) {
  CanFramesEditor send(CanFramesEditor::Direction::Send);
  ASSERT_EQ(send.load(paths_.sendFrames).status, LoadResult::Status::Loaded);
  send.grid().setCell(1, send.byteColumn(2), "31");
  CanFramesEditor receive(CanFramesEditor::Direction::Receive);
  receive.load(paths_.receiveFrames);
  receive.grid().setCell(3, receive.byteColumn(2), "21");  // row 3 no longer puts 20 twice

  const DataMap fromSend = mapProject(paths_, &send).map;
  EXPECT_EQ(fromSend.classOf(30), PositionClass::Free);
  EXPECT_EQ(fromSend.classOf(31), PositionClass::TakenNotPut);
  EXPECT_EQ(fromSend.classOf(20), PositionClass::Conflict);  // the receive file as saved

  const DataMap fromReceive = mapProject(paths_, &receive).map;
  EXPECT_EQ(fromReceive.classOf(20), PositionClass::Put);
  EXPECT_EQ(fromReceive.classOf(30), PositionClass::TakenNotPut);                  // the send file as saved
  EXPECT_NE(readText(paths_.sendFrames).find("Byte2=\"30\""), std::string::npos);  // nothing was saved

  // The report from that editor describes its table as it stands and says so; its checks are OK's on it.
  receive.grid().setCell(1, 5, "-1");  // a TimeOut OK refuses
  const Report report = buildReport({folder_, "2026-12-13", {}, &receive}, texts_);
  const std::string html = reportHtml(report);
  EXPECT_NE(html.find("This report includes unsaved edits: CAN_Rec_Frames.xml as it stands in its editor"),
            std::string::npos);
  EXPECT_NE(html.find("<td>20 21</td>"), std::string::npos);
  EXPECT_EQ(html.find("<td>20 20</td>"), std::string::npos);
  EXPECT_NE(html.find(*receive.validate(texts_)), std::string::npos);
  EXPECT_EQ(buildReport({folder_, "2026-12-13", {}}, texts_).sections[0].paragraphs.size(), 0u);
}

TEST_F(ReportTest, HtmlNamesEverythingTheGatewayGetsInTheChosenLanguage) {
  texts_.setMessage("ReportTitle", "Inbetriebnahmebericht");
  const Report report = buildReport({folder_, "2026-12-13", {}}, texts_);
  const std::string html = reportHtml(report);
  const CompileResult compiled = compileImage(paths_);
  for (const std::string& expected : {std::string("<h1>Inbetriebnahmebericht</h1>"),
                                      std::string("Plant 7"),
                                      std::string("2026-12-13"),
                                      std::string("QS40213"),
                                      std::string("Konfex 1.000"),
                                      std::string("250 kbit/s"),
                                      std::string("10.0.0.2"),
                                      std::string("Valve"),
                                      std::string("Speed &lt;b&gt;"),
                                      std::string("0x1234"),
                                      std::string("2.0B (29 bits)"),
                                      std::string("on change, every 100 ms"),
                                      std::string("time-out 500 ms"),
                                      std::string("10 11"),
                                      std::string("20 20"),
                                      std::string("Position 20 is put by receive row"),  // by two bytes of row 3
                                      std::string("35136 bytes"),
                                      std::to_string(compiled.checksum) + " (" + hex32(compiled.checksum) + ")",
                                      std::string("<svg"),
                                      std::string("1 connections; input 4 bytes, output 2 bytes")})
    EXPECT_NE(html.find(expected), std::string::npos) << expected;
  EXPECT_EQ(html.find("Speed <b>"), std::string::npos);
  EXPECT_EQ(html.find("Off"), std::string::npos);  // the disabled connection
  // Every text came from the table: no key is left unresolved.
  std::smatch key;
  EXPECT_FALSE(std::regex_search(html, key, std::regex(R"(\b(Map|Report)[A-Z][A-Za-z]+\b)"))) << key.str();
}

// RFC 4180 as the report writes it: quoted fields, doubled quotes, CRLF line ends.
std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        rows.back().back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        rows.back().back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      rows.emplace_back(1);
    } else {
      rows.back().back() += c;
    }
  }
  if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
  return rows;
}

TEST_F(ReportTest, CsvIsTheSignalSheetWithADatabaseAndTheFrameListWithout) {
  const DbcFile dbc = readDbc(
      "VERSION \"\"\nBU_: ECU\n"
      "BO_ 256 Motion: 2 ECU\n"
      " SG_ Speed : 4|12@1- (0.1,-40) [0|0] \"km/h\" Vector__XXX\n"
      " SG_ Big : 7|16@0+ (2,0.5) [0|0] \"\" Vector__XXX\n"
      "BO_ 2147488308 Ext: 8 ECU\n"  // 0x1234 with the extended flag
      " SG_ Tail : 48|8@1+ (1,0) [0|0] \"%\" Vector__XXX\n"
      "BO_ 4660 NotExt: 2 ECU\n"  // 0x1234 as an 11-bit identifier: no frame of that format
      " SG_ X : 0|8@1+ (1,0) [0|0] \"\" Vector__XXX\n");
  const Report report = buildReport({folder_, "2026-12-13", {{&dbc, "plant.dbc"}}}, texts_);
  const auto rows = parseCsv(reportCsv(report));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{"table", "row", "cobId", "message", "signal", "positions", "startBit", "length",
                                      "byteOrder", "signed", "factor", "offset", "unit", "multiplexer"}));
  const std::vector<std::vector<std::string>> expected = {
      {"receive", "1", "0x100", "Motion", "Speed", "10 11", "4", "12", "intel", "Y", "0.1", "-40", "km/h", ""},
      {"receive", "1", "0x100", "Motion", "Big", "10 11", "7", "16", "motorola", "N", "2", "0.5", "", ""},
      // Byte 7 lies beyond the frame's two data bytes: it has no position.
      {"receive", "3", "0x1234", "Ext", "Tail", "-", "0", "8", "intel", "N", "1", "0", "%", ""},
  };
  EXPECT_EQ(std::vector<std::vector<std::string>>(rows.begin() + 1, rows.end()), expected);
  EXPECT_NE(reportHtml(report).find("plant.dbc"), std::string::npos);

  const auto frames = parseCsv(reportCsv(buildReport({folder_, "2026-12-13", {}}, texts_)));
  ASSERT_EQ(frames.size(), 4u);  // header, two enabled receive frames (row 2 is "y"), one send frame
  EXPECT_EQ(frames[0], rows[0]);
  EXPECT_EQ(frames[2], (std::vector<std::string>{"receive", "3", "0x1234", "Twice, \"quoted\"", "", "20 20", "0", "16",
                                                 "", "", "", "", "", ""}));
  EXPECT_EQ(frames[3][0], "send");
  EXPECT_EQ(frames[3][5], "11 30");
}

// Several databases at once: each frame's signals come from the first one that describes it, and a
// multiplexed signal carries its mark in the last column.
TEST_F(ReportTest, TheSignalSheetTakesSeveralDatabasesAndNamesMultiplexers) {
  const DbcFile first = readDbc("BO_ 256 Motion: 2 ECU\n SG_ Speed : 0|16@1+ (1,0) [0|0] \"rpm\" ECU\n");
  const DbcFile second = readDbc(
      "BO_ 256 Shadowed: 2 ECU\n SG_ Other : 0|8@1+ (1,0) [0|0] \"\" ECU\n"
      "BO_ 2147488308 Ext: 2 ECU\n"
      " SG_ Mode M : 0|4@1+ (1,0) [0|0] \"\" ECU\n"
      " SG_ Level m3 : 8|8@1+ (1,0) [0|0] \"\" ECU\n");
  const auto rows = parseCsv(
      reportCsv(buildReport({folder_, "2026-12-13", {{&first, "motion.dbc"}, {&second, "body.dbc"}}}, texts_)));
  std::vector<std::string> signalNames, marks;
  for (size_t i = 1; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 14u);
    signalNames.push_back(rows[i][3] + "." + rows[i][4]);
    marks.push_back(rows[i][13]);
  }
  EXPECT_EQ(signalNames, (std::vector<std::string>{"Motion.Speed", "Ext.Mode", "Ext.Level"}));
  EXPECT_EQ(marks, (std::vector<std::string>{"", "M", "m3"}));
}

TEST_F(ReportTest, AFileThatCannotBeCompiledStopsTheReport) {
  writeText(paths_.parGen, "<Par_Gen><CAN_BAUDRATE>7</Par_Gen>");
  EXPECT_THROW(buildReport({folder_, "2026-12-13", {}}, texts_), XmlError);
}

}  // namespace
}  // namespace konfex::test
