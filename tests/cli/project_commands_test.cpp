// konfex-cli check and map, through the command line as a user types it.
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli.h"
#include "cli_run.h"
#include "test_support.h"

namespace konfex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::cli;
using test::CliRun;
using test::readText;
using test::TempDir;
using test::writeText;

// One connection row whose Enable carries a leading space; the warning asserted below says the
// image compiler would still take it.
const char* kConnections =
    "<EtherNetIP_Master_Access>"
    "<row Enable=\" Y\" IP_Address=\"10.0.0.1\" Start_Input=\"0\" Num_Input=\"4\" Start_Output=\"0\" Num_Output=\"4\" "
    "Time_Poll=\"0\" Instance_T_O=\"1\" Connection_Point_T_O=\"100\" Instance_O_T=\"1\" Connection_Point_O_T=\"101\" "
    "Dim_Header_T_O=\"Default\" Dim_Header_O_T=\"Default\" Mnemonic=\"\"/>"
    "</EtherNetIP_Master_Access>";

TEST(CliCheck, ReportsEveryEditorFileAsItsDialogWould) {
  TempDir dir;
  // IP4 of 256 lies outside 0 to 255, so ParGen.xml fails with the editor's message and the exit
  // code becomes 1.
  writeText(dir / "ParGen.xml", "<Par_Gen><EtherNetIP_Master_IP4>256</EtherNetIP_Master_IP4></Par_Gen>");
  writeText(dir / "EtherNetIP_Master_Rules.xml", kConnections);  // " Y": disabled for the editor, so it passes
  // Row 1 is a plain frame, row 2 has an empty COBID, and row 3 carries the Mnemonic that the
  // --write step below is expected to drop.
  writeText(dir / "CAN_Rec_Frames.xml",
            "<Receive_Frames><row COBID=\"1\" Dim=\"1\"/><row COBID=\"\"/>"
            "<row Enable=\"Y\" COBID=\"5\" Mnemonic=\"kept?\"/></Receive_Frames>");
  writeText(dir / "CAN_Send_Frames.xml", "<Transmit_Frames><row COBID=\"1\"");

  const CliRun r = cli({"check", dir.path().string(), "--json"});
  EXPECT_EQ(r.code, 1) << r.err;
  const json files = json::parse(r.out).at("files");
  // Files are reported in a fixed order (ParGen, connections, receive, send), the same order as
  // the missing-file listing further down.
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0].at("file"), "ParGen.xml");
  EXPECT_EQ(files[0].at("status"), "failed");
  EXPECT_EQ(files[0].at("message"), "Error EtherNet/IP Master!! IP Address 4 must be between 0 and 255");
  EXPECT_EQ(files[1].at("status"), "ok");
  // A passing file has a null message; only its warnings describe it.
  EXPECT_TRUE(files[1].at("message").is_null());
  ASSERT_EQ(files[1].at("warnings").size(), 1u);
  EXPECT_NE(files[1].at("warnings")[0].get<std::string>().find("enabled for the image compiler"), std::string::npos);
  EXPECT_EQ(files[2].at("status"), "ok");
  ASSERT_EQ(files[2].at("warnings").size(), 1u);
  // Row 2 holds TimeOut "0", the default of its missing attribute: data that saving drops with the row.
  EXPECT_NE(files[2].at("warnings")[0].get<std::string>().find("row 2"), std::string::npos);
  EXPECT_EQ(files[3].at("status"), "malformed");
  EXPECT_NE(files[3].at("message").get<std::string>().find("line 1"), std::string::npos);

  // --write rewrites only the files that pass, as OK would; the failing and the malformed are untouched.
  const std::string parGen = readText(dir / "ParGen.xml");
  const std::string send = readText(dir / "CAN_Send_Frames.xml");
  // The exit code stays 1 while ParGen.xml fails, even though the passing files are saved.
  EXPECT_EQ(cli({"check", dir.path().string(), "--write"}).code, 1);
  EXPECT_EQ(readText(dir / "ParGen.xml"), parGen);
  EXPECT_EQ(readText(dir / "CAN_Send_Frames.xml"), send);
  // No backup file appears for a file that was not rewritten.
  EXPECT_FALSE(fs::exists(dir / "CAN_Send_Frames.xml.bak"));
  EXPECT_EQ(readText(dir / "CAN_Rec_Frames.xml").find("kept?"), std::string::npos);  // dropped, as OK drops it
  // A rewritten receive file carries the version comment the saver puts in, which shows it was
  // actually written.
  EXPECT_NE(readText(dir / "CAN_Rec_Frames.xml").find("<!--SW_VERSION = 1.000-->"), std::string::npos);
}

// Rows the table cannot hold are named before --write drops them; an instruction or a comment among the
// rows takes a row of its own, so what follows it moves down and can fall out of the table.
TEST(CliCheck, WarnsAboutRowsBeyondTheTableAndCountsInstructionsAsRows) {
  // Builds count disabled rows whose key attribute is numbered 1 to count, so no row has an empty
  // key and only the table size or an interleaved node can draw a warning.
  const auto rows = [](const char* element, int count) {
    std::string out;
    for (int i = 1; i <= count; ++i)
      out += std::string("<row Enable=\"N\" ") + element + "=\"" + std::to_string(i) + "\"/>";
    return out;
  };
  struct Case {
    const char* name;
    const char* file;
    std::string xml;
    std::string warning;  // empty: none
  };
  // Worked cases: 12 rows in a 10-row table leave rows 11 to 12 over; 10 rows plus a trailing
  // instruction make 11, so row 11 is over; 513 send rows overflow the 512-row table by one; an
  // instruction or comment between two receive rows becomes row 2 with an empty key, pushing the
  // second real row to row 3.
  const Case cases[] = {
      {"12 connections", "EtherNetIP_Master_Rules.xml",
       "<EtherNetIP_Master_Access>" + rows("IP_Address", 12) + "</EtherNetIP_Master_Access>",
       "the file holds 12 rows; rows 11 to 12 lie beyond the table's 10 rows and are not saved"},
      {"10 connections fit", "EtherNetIP_Master_Rules.xml",
       "<EtherNetIP_Master_Access>" + rows("IP_Address", 10) + "</EtherNetIP_Master_Access>", ""},
      {"10 connections and an instruction", "EtherNetIP_Master_Rules.xml",
       "<EtherNetIP_Master_Access>" + rows("IP_Address", 10) + "<?pi x?></EtherNetIP_Master_Access>",
       "rows 11 to 11 lie beyond the table's 10 rows"},
      {"513 send frames", "CAN_Send_Frames.xml", "<Transmit_Frames>" + rows("COBID", 513) + "</Transmit_Frames>",
       "rows 513 to 513 lie beyond the table's 512 rows"},
      {"instruction", "CAN_Rec_Frames.xml",
       "<Receive_Frames>" + rows("COBID", 1) + "<?keep this?>" + rows("COBID", 1) + "</Receive_Frames>",
       "row 2 has an empty key"},
      {"comment", "CAN_Rec_Frames.xml",
       "<Receive_Frames>" + rows("COBID", 1) + "<!--note-->" + rows("COBID", 1) + "</Receive_Frames>",
       "row 2 has an empty key"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writeText(dir / c.file, c.xml);
    const CliRun r = cli({"check", dir.path().string(), "--json"});
    // Warnings never raise the exit code: every case must still exit 0.
    EXPECT_EQ(r.code, 0) << c.name << ": " << r.err;
    std::vector<std::string> warnings;
    const json report = json::parse(r.out);
    for (const json& file : report.at("files"))
      for (const json& w : file.at("warnings")) warnings.push_back(w.get<std::string>());
    if (c.warning.empty()) {
      // gtest streams the message only when the check fails, so front() is reached only when
      // warnings is not empty.
      EXPECT_TRUE(warnings.empty()) << c.name << ": " << warnings.front();
    } else {
      ASSERT_EQ(warnings.size(), 1u) << c.name;
      EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << c.name << ": " << warnings[0];
    }
  }
}

// An empty folder passes with one missing line per file in the fixed order; a folder that does not
// exist, or no folder at all, is an argument error with exit 2.
TEST(CliCheck, MissingFilesPassAndArgumentsAreChecked) {
  TempDir dir;
  const CliRun r = cli({"check", dir.path().string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "ParGen.xml: missing\nEtherNetIP_Master_Rules.xml: missing\nCAN_Rec_Frames.xml: missing\n"
            "CAN_Send_Frames.xml: missing\n");
  EXPECT_EQ(cli({"check", (dir / "nowhere").string()}).code, 2);
  EXPECT_EQ(cli({"check"}).code, 2);
}

TEST(CliMap, ConflictsAndAreasAsTheImageUsesThem) {
  TempDir dir;
  // Receive row 1 puts both byte 1 and byte 2 at position 3, the one conflict expected below.
  writeText(dir / "CAN_Rec_Frames.xml",
            "<R><row Enable=\"Y\" COBID=\"0x10\" Dim=\"2\" Byte1=\"3\" Byte2=\"3\"/>"
            "<row Enable=\" y\" COBID=\"0x11\" Dim=\"1\" Byte1=\"4\"/></R>");
  // The send row has no Enable yet is compiled; position 9 is only read by this send frame, so the
  // map flags it notPutByCan.
  writeText(dir / "CAN_Send_Frames.xml", "<T><row COBID=\"0x20\" Dim=\"1\" Byte1=\"9\"/></T>");
  // Num_Input 4 becomes the length of the connection's input area.
  writeText(dir / "EtherNetIP_Master_Rules.xml",
            "<E><row Enable=\"Y\" IP_Address=\"10.0.0.1\" Num_Input=\"4\" Num_Output=\"2\"/></E>");

  const CliRun r = cli({"map", dir.path().string(), "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const json map = json::parse(r.out);
  EXPECT_EQ(map.at("conflicts"), json::array({3}));
  ASSERT_EQ(map.at("positions").size(), 2u);  // 4 is not compiled: the compiler wants exactly "Y"
  // The second entry is position 9, from the send row.
  EXPECT_EQ(map.at("positions")[1].at("position"), 9);
  EXPECT_TRUE(map.at("positions")[1].at("notPutByCan").get<bool>());
  EXPECT_EQ(map.at("etherNetIP").at("connections")[0].at("input").at("length"), 4);

  const CliRun text = cli({"map", dir.path().string()});
  EXPECT_EQ(text.code, 0);
  EXPECT_NE(text.out.find("3: CONFLICT: put by receive row 1 (CobID 0x10, byte 1), receive row 1 (CobID 0x10, byte 2)"),
            std::string::npos)
      << text.out;

  // A truncated receive file makes map exit 1, not the argument-error code 2.
  writeText(dir / "CAN_Rec_Frames.xml", "<R>");
  EXPECT_EQ(cli({"map", dir.path().string()}).code, 1);
}

}  // namespace
}  // namespace konfex
