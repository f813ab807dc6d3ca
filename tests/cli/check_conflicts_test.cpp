// konfex-cli check: the byte positions of the receive table that two bytes put, and the identifiers two
// enabled rows of a frame table hold, from the same core rules as the dialogs' marks.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_run.h"
#include "test_support.h"

namespace konfex {
namespace {

using nlohmann::json;
using test::cli;
using test::TempDir;
using test::writeText;

// Position conflicts are checked for the receive table only, and they are reported even when that
// file fails validation.
TEST(CliCheck, ReportsReceivePositionConflictsAlsoWhenTheFileFails) {
  TempDir dir;
  // Row 1 puts both of its bytes on position 9, which is a conflict inside a single row, so
  // position 9 lists only row 1. Rows 2 and 3 both put Byte1 on 7. Row 3's Byte2 lies past Dim=1
  // and is not counted, and disabled row 4 is not counted either.
  writeText(dir / "CAN_Rec_Frames.xml",
            "<Receive_Frames>"
            "<row COBID=\"1\" Dim=\"2\" TimeOut=\"0\" Byte1=\"9\" Byte2=\"9\"/>"
            "<row COBID=\"x\" Dim=\"1\" TimeOut=\"0\" Byte1=\"7\"/>"  // fails validation, still read
            "<row COBID=\"3\" Dim=\"1\" TimeOut=\"0\" Byte1=\"7\" Byte2=\"9\"/>"
            "<row Enable=\"N\" COBID=\"4\" Dim=\"1\" Byte1=\"9\"/>"
            "</Receive_Frames>");
  // The send table repeats row 1's doubled position, yet only the receive entry may carry
  // conflicts; the loop below checks that indices 0, 1 and 3 lack the key.
  writeText(dir / "CAN_Send_Frames.xml",
            "<Transmit_Frames><row COBID=\"1\" Dim=\"2\" Byte1=\"9\" Byte2=\"9\"/></Transmit_Frames>");

  const test::CliRun r = cli({"check", dir.path().string(), "--json"});
  // Exit 1 comes from row 2's unreadable COBID. The report is still produced, with the conflicts
  // attached to the failed file.
  EXPECT_EQ(r.code, 1) << r.err;
  const json files = json::parse(r.out).at("files");
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[2].at("status"), "failed");
  EXPECT_EQ(files[2].at("conflicts"),
            json::parse(R"([{"position": 7, "rows": [2, 3]}, {"position": 9, "rows": [1]}])"));
  for (const int other : {0, 1, 3}) EXPECT_FALSE(files[other].contains("conflicts")) << other;

  const test::CliRun text = cli({"check", dir.path().string()});
  EXPECT_NE(text.out.find("CAN_Rec_Frames.xml: failed: Error row 2!! CobID must be between 0x00000000 and "
                          "0x1FFFFFFF\n"
                          "  warning: position 7 is put by more than one byte: rows 2, 3\n"
                          "  warning: position 9 is put by more than one byte: rows 1\n"),
            std::string::npos)
      << text.out;

  // Rows that cannot be read give no conflicts, but the key is there.
  for (const char* xml : {"", "<Receive_Frames><row"}) {
    // An empty string stands for "remove the file"; the other case is truncated XML. In both, the
    // receive entry must still carry an empty conflicts array rather than drop the key.
    if (*xml != '\0')
      writeText(dir / "CAN_Rec_Frames.xml", xml);
    else
      std::filesystem::remove(dir / "CAN_Rec_Frames.xml");
    const json report = json::parse(cli({"check", dir.path().string(), "--json"}).out);
    EXPECT_EQ(report.at("files")[2].at("conflicts"), json::array()) << xml;
  }
}

TEST(CliCheck, ReportsIdentifiersTwoEnabledRowsHold) {
  TempDir dir;
  // Rows 1 and 3 hold the same 11-bit identifier, 0x100 written once in hex and once as 256. Row 2
  // has the same number as a 29-bit identifier, so it counts as a different identifier. Row 4 is
  // disabled and is ignored.
  writeText(
      dir / "CAN_Rec_Frames.xml",
      "<Receive_Frames>"
      "<row COBID=\"0x100\" CAN_Type=\"2.0A (11 bits)\" Dim=\"1\" TimeOut=\"0\" Byte1=\"1\"/>"
      "<row COBID=\"0x100\" CAN_Type=\"2.0B (29 bits)\" Dim=\"1\" TimeOut=\"0\" Byte1=\"2\"/>"  // other format
      "<row COBID=\"256\" CAN_Type=\"2.0A (11 bits)\" Dim=\"1\" TimeOut=\"0\" Byte1=\"3\"/>"  // the same number written
                                                                                              // another way
      "<row Enable=\"N\" COBID=\"0x100\" CAN_Type=\"2.0A (11 bits)\" Dim=\"1\" TimeOut=\"0\" Byte1=\"4\"/>"  // disabled
      "</Receive_Frames>");
  // In the send table, rows 1, 3 and 4 share 0x1ABCDEF0; row 2 holds another identifier.
  writeText(dir / "CAN_Send_Frames.xml",
            "<Transmit_Frames>"
            "<row COBID=\"0x1ABCDEF0\" CAN_Type=\"2.0B (29 bits)\" Dim=\"1\" Byte1=\"1\"/>"
            "<row COBID=\"0x7\" Dim=\"1\" Byte1=\"1\"/>"
            "<row COBID=\"0x1ABCDEF0\" CAN_Type=\"2.0B (29 bits)\" Dim=\"1\" Byte1=\"1\"/>"
            "<row COBID=\"0x1ABCDEF0\" CAN_Type=\"2.0B (29 bits)\" Dim=\"1\" Byte1=\"1\"/>"
            "</Transmit_Frames>");

  const test::CliRun r = cli({"check", dir.path().string(), "--json"});
  // Duplicate identifiers are warnings, so with no failing file the command exits 0.
  EXPECT_EQ(r.code, 0) << r.err;  // warnings, not failures
  const json files = json::parse(r.out).at("files");
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[2].at("duplicates"), json::parse(R"([{"id": 256, "extended": false, "rows": [1, 3]}])"));
  // 448585456 is 0x1ABCDEF0 in decimal. JSON gives the identifier as a number with an extended
  // flag, while the text form below gives it in hex with its bit width.
  EXPECT_EQ(files[3].at("duplicates"), json::parse(R"([{"id": 448585456, "extended": true, "rows": [1, 3, 4]}])"));
  for (const int other : {0, 1}) EXPECT_FALSE(files[other].contains("duplicates")) << other;

  const test::CliRun text = cli({"check", dir.path().string()});
  EXPECT_NE(text.out.find("CAN_Rec_Frames.xml: ok\n"
                          "  warning: CobID 0x100 (11-bit) is held by more than one enabled row: rows 1, 3\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("  warning: CobID 0x1ABCDEF0 (29-bit) is held by more than one enabled row: rows 1, 3, 4\n"),
            std::string::npos)
      << text.out;
}

}  // namespace
}  // namespace konfex
