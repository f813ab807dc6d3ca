// konfex-cli check: the byte positions of the receive table that two bytes put, from the same core rule as
// the receive dialog's marks.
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

TEST(CliCheck, ReportsReceivePositionConflictsAlsoWhenTheFileFails) {
  TempDir dir;
  writeText(dir / "CAN_Rec_Frames.xml",
            "<Receive_Frames>"
            "<row COBID=\"1\" Dim=\"2\" TimeOut=\"0\" Byte1=\"9\" Byte2=\"9\"/>"
            "<row COBID=\"x\" Dim=\"1\" TimeOut=\"0\" Byte1=\"7\"/>"  // fails validation, still read
            "<row COBID=\"3\" Dim=\"1\" TimeOut=\"0\" Byte1=\"7\" Byte2=\"9\"/>"
            "<row Enable=\"N\" COBID=\"4\" Dim=\"1\" Byte1=\"9\"/>"
            "</Receive_Frames>");
  writeText(dir / "CAN_Send_Frames.xml",
            "<Transmit_Frames><row COBID=\"1\" Dim=\"2\" Byte1=\"9\" Byte2=\"9\"/></Transmit_Frames>");

  const test::CliRun r = cli({"check", dir.path().string(), "--json"});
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
    if (*xml != '\0')
      writeText(dir / "CAN_Rec_Frames.xml", xml);
    else
      std::filesystem::remove(dir / "CAN_Rec_Frames.xml");
    const json report = json::parse(cli({"check", dir.path().string(), "--json"}).out);
    EXPECT_EQ(report.at("files")[2].at("conflicts"), json::array()) << xml;
  }
}

}  // namespace
}  // namespace konfex
