// konfex-cli dbc: listing a CAN database and importing it into a frame table, as a user types it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

// These are the two DBC fixtures: a plain powertrain database, and one with a 64-byte frame and
// statements that cannot be read.
const std::string kPowertrain = (fs::path(KONFEX_TEST_DATA) / "dbc" / "powertrain.dbc").string();
const std::string kFdAndBad = (fs::path(KONFEX_TEST_DATA) / "dbc" / "fd_and_bad.dbc").string();

// object.items() on an ordered_json yields keys in insertion order, which is the order they
// appeared in the output. The tests therefore pin the field order, not just the set of fields.
std::vector<std::string> keysOf(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST(CliDbc, ListsTheMessagesAsJsonAndText) {
  const CliRun r = cli({"dbc", kPowertrain, "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto doc = nlohmann::ordered_json::parse(r.out);
  // The document has exactly two top-level keys, in this order, even when warnings is empty.
  EXPECT_EQ(keysOf(doc), (std::vector<std::string>{"messages", "warnings"}));
  const auto& messages = doc.at("messages");
  ASSERT_EQ(messages.size(), 6u);
  const auto& engine = messages[0];
  EXPECT_EQ(keysOf(engine), (std::vector<std::string>{"name", "id", "extended", "dlc", "transmitter", "cycleTime",
                                                      "comment", "usable", "reason", "signals"}));
  EXPECT_EQ(engine.at("name"), "EngineData");
  EXPECT_EQ(engine.at("id"), 256);
  EXPECT_EQ(engine.at("cycleTime"), 10);
  // reason is present as null for a usable message, not absent, so every message has the same
  // keys.
  EXPECT_TRUE(engine.at("reason").is_null());
  const auto& speed = engine.at("signals")[0];
  EXPECT_EQ(keysOf(speed),
            (std::vector<std::string>{"name", "startBit", "length", "byteOrder", "signed", "factor", "offset",
                                      "minimum", "maximum", "unit", "multiplexer", "receivers", "bytes"}));
  EXPECT_EQ(speed.at("byteOrder"), "motorola");
  // bytes lists the frame bytes the signal occupies, and receivers keeps the order given in the
  // DBC.
  EXPECT_EQ(speed.at("bytes"), nlohmann::ordered_json::array({1, 2}));
  EXPECT_EQ(speed.at("receivers"), nlohmann::ordered_json::array({"Dashboard", "ECU_Gearbox"}));
  EXPECT_TRUE(speed.at("multiplexer").is_null());
  // The second message is a 29-bit identifier, reported as a plain number with extended set.
  EXPECT_EQ(messages[1].at("id"), 0x18FEF1FE);
  EXPECT_EQ(messages[1].at("extended"), true);
  EXPECT_EQ(messages[2].at("signals")[4].at("multiplexer"), "m");
  EXPECT_TRUE(messages[2].at("comment").is_null());

  const json bad = json::parse(cli({"dbc", kFdAndBad, "--json"}).out);
  EXPECT_EQ(bad.at("messages")[0].at("usable"), false);
  // The 64-byte frame is still listed, marked unusable with the reason. Three statements that
  // cannot be read become warnings instead of failing the listing.
  EXPECT_EQ(bad.at("messages")[0].at("reason"), "64 data bytes: the gateway carries at most 8");
  EXPECT_EQ(bad.at("warnings").size(), 3u);

  const CliRun text = cli({"dbc", kFdAndBad});
  // The text listing exits 0 despite the warnings, which go to stderr with their line numbers.
  EXPECT_EQ(text.code, 0);
  EXPECT_NE(text.out.find("0x200       29-bit  64      Camera   -      FdObjectList  2        no: 64 data bytes"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.err.find("warning: line 24: BO_ statement could not be read"), std::string::npos) << text.err;
}

TEST(CliDbc, ExitCodes) {
  TempDir dir;
  writeText(dir / "empty.dbc", "");
  writeText(dir / "device.eds", "[File]\nDescText = \"x\"\n");
  fs::create_directories(dir / "conf");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string err;  // a piece of stderr
  };
  const std::string conf = (dir / "conf").string();
  // An empty file and an EDS file are read but give no message, which is exit 1. A missing path, a
  // folder or a wrong combination of options is exit 2.
  const Case cases[] = {
      {"no message", {"dbc", (dir / "empty.dbc").string()}, 1, "lists no CAN message"},
      {"an EDS file", {"dbc", (dir / "device.eds").string()}, 1, "lists no CAN message"},
      {"missing file", {"dbc", (dir / "none.dbc").string()}, 2, "no such file"},
      {"a folder", {"dbc", dir.path().string()}, 2, "no such file"},
      {"--table without --into", {"dbc", kPowertrain, "--table", "receive"}, 2, "requires --into"},
      {"--into without --table", {"dbc", kPowertrain, "--into", conf}, 2, "requires --table"},
      {"unknown table", {"dbc", kPowertrain, "--into", conf, "--table", "both"}, 2, "both"},
      {"start out of range", {"dbc", kPowertrain, "--into", conf, "--table", "send", "--start", "1500"}, 2, "1500"},
      {"--node without --into", {"dbc", kPowertrain, "--node", "Logger"}, 2, "requires --into"},
      {"missing folder",
       {"dbc", kPowertrain, "--into", (dir / "nope").string(), "--table", "send"},
       2,
       "no such configuration folder"},
      {"unknown message",
       {"dbc", kPowertrain, "--into", conf, "--table", "send", "--message", "Nope"},
       2,
       "no message named \"Nope\""},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE labels any failure in this iteration with the case name.
    SCOPED_TRACE(c.name);
    const CliRun r = cli(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // An empty DBC in JSON mode still prints both keys, as empty arrays.
  EXPECT_EQ(json::parse(cli({"dbc", (dir / "empty.dbc").string(), "--json"}).out),
            json::parse(R"({"messages": [], "warnings": []})"));
  // None of the failing cases wrote anything into conf.
  EXPECT_TRUE(fs::is_empty(dir / "conf"));
}

TEST(CliDbc, ImportsIntoATableAsOkWrites) {
  TempDir dir;
  const std::string conf = dir.path().string();
  // One listed frame: EngineData's identifier, and positions 0 and 2 in use.
  writeText(dir / "CAN_Rec_Frames.xml",
            "<Receive_Frames><row Enable=\"N\" COBID=\"0x100\" CAN_Type=\"2.0A (11 bits)\" Dim=\"2\" TimeOut=\"0\" "
            "Byte1=\"0\" Byte2=\"2\" Mnemonic=\"old\"/></Receive_Frames>");
  // --node Dashboard keeps only the messages with a signal that Dashboard receives.
  const CliRun r = cli({"dbc", kPowertrain, "--into", conf, "--table", "receive", "--node", "Dashboard", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const json doc = json::parse(r.out);
  EXPECT_EQ(doc.at("written"), true);
  const json& added = doc.at("added");
  ASSERT_EQ(added.size(), 2u);  // the messages with a signal Dashboard receives, EngineData skipped
  // The new rows follow the existing row 1. Positions 0 and 2 are taken, leaving 1 free on its
  // own, so GearboxStatus's three signal bytes go to the first run of three free positions, 3-5.
  EXPECT_EQ(added[0].at("row"), 2);
  EXPECT_EQ(added[0].at("cobId"), "0x18FEF1FE");
  EXPECT_EQ(added[0].at("positions"), json::parse(R"([{"byte":1,"position":3},{"byte":2,"position":4},
                                                       {"byte":3,"position":5}])"));
  EXPECT_EQ(added[1].at("name"), "WheelSpeedsFrontAxleAndRearAxle");
  ASSERT_EQ(doc.at("skipped").size(), 1u);
  // EngineData is skipped because 0x100 is already in row 1; that row is disabled, but it still
  // blocks the identifier.
  EXPECT_EQ(doc.at("skipped")[0].at("reason"), "identifier already in row 1");
  EXPECT_EQ(doc.at("skipped")[0].at("row"), 1);
  // The whole file is rewritten. The existing row keeps its values, with its unset Byte3-8 written
  // empty. A byte within Dim that gets no position is written as "None". The version comment
  // follows the root element.
  EXPECT_EQ(readText(dir / "CAN_Rec_Frames.xml"),
            "<Receive_Frames>\n"
            "  <row Enable=\"N\" COBID=\"0x100\" CAN_Type=\"2.0A (11 bits)\" Dim=\"2\" TimeOut=\"0\" Byte1=\"0\" "
            "Byte2=\"2\" Byte3=\"\" Byte4=\"\" Byte5=\"\" Byte6=\"\" Byte7=\"\" Byte8=\"\" Mnemonic=\"old\" />\n"
            "  <row Enable=\"Y\" COBID=\"0x18FEF1FE\" CAN_Type=\"2.0B (29 bits)\" Dim=\"6\" TimeOut=\"0\" "
            "Byte1=\"3\" Byte2=\"4\" Byte3=\"5\" Byte4=\"None\" Byte5=\"None\" Byte6=\"None\" Byte7=\"\" Byte8=\"\" "
            "Mnemonic=\"GearboxStatus\" />\n"
            "  <row Enable=\"Y\" COBID=\"0x500\" CAN_Type=\"2.0A (11 bits)\" Dim=\"4\" TimeOut=\"0\" Byte1=\"6\" "
            "Byte2=\"7\" Byte3=\"8\" Byte4=\"9\" Byte5=\"\" Byte6=\"\" Byte7=\"\" Byte8=\"\" "
            "Mnemonic=\"WheelSpeedsFrontAxleAndRearAxle\" />\n"
            "</Receive_Frames>\n"
            "<!--SW_VERSION = 1.000-->\n");

  // Send: the messages ECU_Engine sends, chosen by name too; all bytes from 100; text output.
  const CliRun send = cli({"dbc", kPowertrain, "--into", conf, "--table", "send", "--node", "ECU_Engine", "--message",
                           "DiagResponse", "--message", "TestPattern", "--start", "100", "--all-bytes"});
  // Only one frame is added. --all-bytes gives every one of its 8 bytes a position, 100-107, and a
  // message without a cycle time is sent on change with Time 0.
  ASSERT_EQ(send.code, 0) << send.err;
  EXPECT_EQ(send.out, "Frames added: 1\n  row 1: 0x400 DiagResponse, positions 100-107\n");
  const std::string sendFile = readText(dir / "CAN_Send_Frames.xml");
  EXPECT_NE(sendFile.find("COBID=\"0x400\" CAN_Type=\"2.0A (11 bits)\" Dim=\"8\" OnChange=\"Y\" OnCMD=\"N\" "
                          "OnTimer=\"N\" Time=\"0\" Byte1=\"100\""),
            std::string::npos)
      << sendFile;

  // Every usable message by default; the cyclic ones are sent on the timer.
  fs::remove(dir / "CAN_Send_Frames.xml");
  // With no filter, every usable message is imported. A message with a 10 ms cycle time is sent on
  // the timer with Time 10.
  ASSERT_EQ(cli({"dbc", kPowertrain, "--into", conf, "--table", "send"}).code, 0);
  EXPECT_NE(readText(dir / "CAN_Send_Frames.xml").find("OnChange=\"N\" OnCMD=\"N\" OnTimer=\"Y\" Time=\"10\""),
            std::string::npos);
}

TEST(CliDbc, NothingWrittenWhenTheImportFails) {
  TempDir dir;
  const std::string conf = dir.path().string();
  const std::string invalid =
      "<Receive_Frames><row Enable=\"Y\" COBID=\"1\" CAN_Type=\"2.0A (11 bits)\" Dim=\"9\"/></Receive_Frames>";
  struct Case {
    const char* name;
    std::optional<std::string> file;  // CAN_Rec_Frames.xml before; nullopt: none
    std::vector<std::string> extra;
    std::string err;
  };
  // Every case exits 1 and leaves the folder as it was. Start 1499 is an accepted value, but
  // EngineData needs five consecutive positions from it. The 0x700 row blocks Heartbeat. No
  // message lists Nobody. The existing file is invalid or damaged.
  const Case cases[] = {
      {"no room from the start position",
       std::nullopt,
       {"--start", "1499", "--message", "EngineData"},
       "EngineData does not fit: no 5 consecutive free positions from 1499 on"},
      {"everything skipped",
       "<Receive_Frames><row COBID=\"0x700\" CAN_Type=\"2.0A (11 bits)\"/></Receive_Frames>",
       {"--message", "Heartbeat"},
       "No frame was imported."},
      {"no message for the node", std::nullopt, {"--node", "Nobody"}, "No frame was imported."},
      {"OK's validation fails", invalid, {}, "Error row 1!! Dimension must be between 1 and 8"},
      {"damaged file", "<Receive_Frames><row", {}, "is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / "CAN_Rec_Frames.xml";
    // Each case starts from its own CAN_Rec_Frames.xml, or from none.
    fs::remove(file);
    if (c.file) writeText(file, *c.file);
    std::vector<std::string> args = {"dbc", kPowertrain, "--into", conf, "--table", "receive"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const CliRun r = cli(args);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (c.file)
      EXPECT_EQ(readText(file), *c.file);
    else
      EXPECT_FALSE(fs::exists(file));
    // Only the original file may remain, so no temporary or backup file is left behind after a
    // failure.
    EXPECT_EQ(test::fileNames(dir.path()),
              c.file ? std::vector<std::string>{"CAN_Rec_Frames.xml"} : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace konfex

namespace konfex {
namespace {

// J1939 messages show their PGN, source address and priority; --source-address and --priority rewrite those
// bits of the imported identifiers, and only of J1939 messages.
TEST(CliDbc, J1939ParameterGroups) {
  test::TempDir dir;
  const std::string dbc = (dir / "engine.dbc").string();
  // EEC1's DBC identifier 2364540158 is 0x8CF004FE. Bit 31 is the DBC extended-identifier flag,
  // which leaves 0x0CF004FE: priority 3, PGN 0xF004, source address 0xFE. Only EEC1 is given
  // VFrameFormat value 3, J1939PG; Plain29 takes the default ExtendedCAN.
  test::writeText(dir / "engine.dbc",
                  "BO_ 2364540158 EEC1: 8 Engine\n SG_ Speed : 24|16@1+ (0.125,0) [0|8031] \"rpm\" Cab\n"
                  "BO_ 2566844926 Plain29: 8 Engine\nBO_ 256 Plain: 1 Engine\n"
                  "BA_DEF_ BO_ \"VFrameFormat\" ENUM \"StandardCAN\",\"ExtendedCAN\",\"reserved\",\"J1939PG\";\n"
                  "BA_DEF_DEF_ \"VFrameFormat\" \"ExtendedCAN\";\nBA_ \"VFrameFormat\" BO_ 2364540158 3;\n");
  const auto doc = nlohmann::json::parse(test::cli({"dbc", dbc, "--json"}).out);
  const auto& eec1 = doc.at("messages")[0];
  EXPECT_EQ(eec1.at("pgn"), 0xF004);
  EXPECT_EQ(eec1.at("sourceAddress"), 0xFE);
  EXPECT_EQ(eec1.at("priority"), 3);
  EXPECT_FALSE(doc.at("messages")[1].contains("pgn")) << "29 bits, but not a J1939 message";
  // In the text listing, the PGN is in hex, the source address in decimal (254) and then the
  // priority.
  EXPECT_NE(test::cli({"dbc", dbc}).out.find("0xF004 254 3"), std::string::npos);

  std::filesystem::create_directories(dir / "conf");
  // Source address 33 (0x21) and priority 6 give (6 << 26) | (0xF004 << 8) | 0x21 = 0x18F00421 for
  // EEC1. Plain29 keeps 0x18FEF1FE because it is not a J1939 message.
  const test::CliRun r = test::cli({"dbc", dbc, "--into", (dir / "conf").string(), "--table", "receive",
                                    "--source-address", "33", "--priority", "6"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("row 1: 0x18F00421 EEC1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("row 2: 0x18FEF1FE Plain29"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace konfex
