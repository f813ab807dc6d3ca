// konfex-cli canopen: listing a CANopen device's PDOs and importing them into a frame table, as a user types
// it; and a CANopen file where the report takes a DBC.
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

// This is the EDS fixture every test here reads. Its node-relative COB-IDs need a node ID, so most
// runs pass --node.
const std::string kDrive = (fs::path(KONFEX_TEST_DATA) / "canopen" / "drive.eds").string();

TEST(CliCanOpen, ListsThePdos) {
  // With --node 3 the node-relative COB-IDs resolve, so TPDO1 comes out as 0x183. pdos keeps all
  // five PDOs in order, and an unusable one stays in the list with a reason instead of being
  // dropped.
  const json doc = json::parse(cli({"canopen", kDrive, "--node", "3", "--json"}).out);
  EXPECT_EQ(doc.at("productName"), "Drive X");
  EXPECT_EQ(doc.at("nodeId"), 3);
  EXPECT_EQ(doc.at("heartbeatTime"), 100);
  const auto& pdos = doc.at("pdos");
  ASSERT_EQ(pdos.size(), 5u);
  EXPECT_EQ(pdos[0].at("name"), "TPDO1");
  EXPECT_EQ(pdos[0].at("cobId"), 0x183);
  EXPECT_EQ(pdos[0].at("mapped")[1].at("name"), "Velocity actual value");
  EXPECT_EQ(pdos[0].at("mapped")[1].at("bitOffset"), 16);
  EXPECT_EQ(pdos[1].at("reason"), "not valid (COB-ID bit 31 set)");
  // Only the third PDO, TPDO3, is expected to need SYNC. The fifth PDO is the only one checked for
  // the receive direction, which is what the send-table import below draws on.
  EXPECT_EQ(pdos[2].at("needsSync"), true);
  EXPECT_EQ(pdos[4].at("direction"), "receive");

  // Without a node ID the $NODEID PDOs say why they cannot be used.
  const CliRun text = cli({"canopen", kDrive});
  // Without --node the listing still exits 0: an unresolvable $NODEID is reported for each PDO,
  // not as a failure of the command.
  EXPECT_EQ(text.code, 0);
  EXPECT_NE(text.out.find("TPDO1  -       6       255           33 ms"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("1800:01 uses $NODEID: give a node ID"), std::string::npos) << text.out;
}

TEST(CliCanOpen, ImportsLikeOk) {
  TempDir dir;
  fs::create_directories(dir / "conf");
  const std::string conf = (dir / "conf").string();
  // --start 10 puts the first imported byte at position 10, and later frames continue from there.
  // --heartbeat adds one more receive row for the device's heartbeat.
  const CliRun r =
      cli({"canopen", kDrive, "--node", "3", "--into", conf, "--table", "receive", "--heartbeat", "--start", "10"});
  ASSERT_EQ(r.code, 0) << r.err;
  // TPDO1 takes six positions (10-15), TPDO3 two (16-17) and the heartbeat one (18). TPDO2 is left
  // out because its COB-ID is marked not valid. 0x703 is the CANopen heartbeat base 0x700 plus
  // node 3.
  EXPECT_EQ(r.out,
            "Frames added: 3\n"
            "  row 1: 0x183 Drive X TPDO1, positions 10-15\n"
            "  row 2: 0x383 Drive X TPDO3, positions 16-17\n"
            "  row 3: 0x703 Drive X Heartbeat, positions 18\n");
  const std::string written = readText(dir / "conf" / "CAN_Rec_Frames.xml");
  EXPECT_NE(written.find("Drive X Heartbeat"), std::string::npos);

  // Importing into the send table picks the receive PDO, whose COB-ID resolves to 0x203 for node
  // 3.
  const json send =
      json::parse(cli({"canopen", kDrive, "--node", "3", "--into", conf, "--table", "send", "--json"}).out);
  EXPECT_EQ(send.at("written"), true);
  EXPECT_EQ(send.at("added")[0].at("cobId"), "0x203");

  // A PDO that is there again, one that cannot be used, an unknown name, a misplaced heartbeat: nothing written.
  struct Case {
    std::vector<std::string> extra;
    int code;
    std::string err;
  };
  // Exit 1 means the request was understood but nothing could be imported: TPDO1 is already in the
  // table from the run above, and TPDO2 is not valid. Exit 2 means the request itself is wrong.
  const Case cases[] = {
      {{"--table", "receive", "--pdo", "TPDO1"}, 1, "No frame was imported."},
      {{"--table", "receive", "--pdo", "TPDO2"}, 1, "No frame was imported."},
      {{"--table", "receive", "--pdo", "TPDO9"}, 2, "no PDO named \"TPDO9\""},
      {{"--table", "send", "--heartbeat"}, 2, "--heartbeat adds a receive row"},
      {{"--table", "receive", "--pdo", "TPDO1", "--node", "200"}, 2, "--node"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"canopen", kDrive, "--node", "3", "--into", conf};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    // For the node 200 case, the default "--node", "3" at args[2] and args[3] is removed, so only
    // the extra --node 200 is left to be rejected.
    if (c.extra.back() == "200") args.erase(args.begin() + 2, args.begin() + 4);
    const CliRun bad = cli(args);
    EXPECT_EQ(bad.code, c.code) << c.extra.back() << bad.err;
    EXPECT_NE(bad.err.find(c.err), std::string::npos) << bad.err;
  }
  // Every case failed, so the receive table must still be byte for byte what the first import
  // wrote.
  EXPECT_EQ(readText(dir / "conf" / "CAN_Rec_Frames.xml"), written);
}

TEST(CliCanOpen, RefusesOtherFiles) {
  TempDir dir;
  writeText(dir / "adapter.eds", "[File]\nDescText = \"x\";\n[Device]\nVendCode = 1;\n");
  const CliRun r = cli({"canopen", (dir / "adapter.eds").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("EtherNet/IP EDS file: use Import EDS"), std::string::npos) << r.err;
  // The file is (16 << 20) + 1 = 16777217 bytes, one byte past 16 MiB, so the size limit is hit
  // just over its edge.
  writeText(dir / "big.eds", std::string((16 << 20) + 1, ';'));
  EXPECT_NE(cli({"canopen", (dir / "big.eds").string()}).err.find("larger than 16 MB"), std::string::npos);
}

TEST(CliCanOpen, SignalSheetFromACanOpenFile) {
  TempDir dir;
  fs::create_directories(dir / "conf");
  const std::string conf = (dir / "conf").string();
  ASSERT_EQ(cli({"canopen", kDrive, "--node", "3", "--into", conf, "--table", "receive"}).code, 0);
  // report accepts the CANopen file where it would take a DBC. It needs --node 3 again so that the
  // COB-IDs resolve and the sheet row matches frame 0x183 imported above.
  const CliRun r = cli({"report", conf, "--format", "csv", "--output", "-", "--dbc", kDrive, "--node", "3"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("receive,1,0x183,Drive X TPDO1,Velocity actual value,2 3 4 5,0,32,intel,Y,1,0,"), std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace konfex
