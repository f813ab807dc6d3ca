// EtherNet/IP end to end on loopback: konfex-cli enip against simulated adapters (konfex-devsim --adapter)
// as child processes. Each test process takes addresses of its own in 127.0.0.0/8 (from its process id), so
// suites running side by side never share a port.
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "child_process.h"
#include "core/store/configurations.h"
#include "test_support.h"

namespace konfex::test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// 127.A.B.x for this process: x = 1 is our side, 2... the adapters.
std::string address(int host) {
  // Derives this process's own 127.A.B subnet from its id. A is 64 plus pid mod 150, so 64 to 213,
  // and B is (pid / 150) mod 250 plus 1, so 1 to 250. For example, pid 1000 gives 127.164.7.host.
  // Two test processes share a subnet only when their ids agree in both parts.
  const int pid = static_cast<int>(::getpid());
  return "127." + std::to_string(64 + pid % 150) + "." + std::to_string((pid / 150) % 250 + 1) + "." +
         std::to_string(host);
}

// One row of the connection table as text. Aggregate initialisation fills the fields in
// declaration order, so {address(2), "16"} changes only Num_Input, and {address(2), "32", "32",
// "100", "150"} changes only the O > T point.
struct Cells {
  std::string address;
  std::string numInput = "32";
  std::string numOutput = "32";
  std::string pointTO = "100";
  std::string pointOT = "101";
  std::string timePoll = "10";
};

// Start_Input, Start_Output and both instances are fixed at 0, 0 and 1, and every row is enabled.
// Only the Cells fields vary between tests.
std::string rowXml(const Cells& c) {
  return R"(<row Enable="Y" IP_Address=")" + c.address + R"(" Start_Input="0" Num_Input=")" + c.numInput +
         R"(" Start_Output="0" Num_Output=")" + c.numOutput + R"(" Time_Poll=")" + c.timePoll +
         R"(" Instance_T_O="1" Connection_Point_T_O=")" + c.pointTO + R"(" Instance_O_T="1" Connection_Point_O_T=")" +
         c.pointOT + R"(" Dim_Header_T_O="Default" Dim_Header_O_T="Default" Mnemonic=""/>)";
}

class EnipE2eTest : public ::testing::Test {
 protected:
  // Writes the whole table each time, replacing what an earlier call saved, so a test can rewrite
  // it between runs of the cli.
  void table(const std::vector<Cells>& rows) {
    std::string xml = "<EtherNetIP_Master_Access>";
    for (const Cells& c : rows) xml += rowXml(c);
    xml += "</EtherNetIP_Master_Access>";
    writeText(ProjectPaths::in(dir_.path()).connections, xml);
  }
  // Starts a simulated adapter on 127.A.B.host and waits up to 5 s for its ready line. It uses
  // EXPECT rather than ASSERT, so a slow start is recorded while the test still goes on with the
  // returned process.
  std::unique_ptr<ChildProcess> adapter(int host, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv{programPath("konfex-devsim").string(), "--adapter", address(host)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto p = std::make_unique<ChildProcess>(argv);
    EXPECT_TRUE(p->waitForOutput("adapter on", 5s)) << p->err();
    return p;
  }
  // Runs konfex-cli with our own address as --local; returns the exit code (-1: did not end in time).
  int cli(std::vector<std::string> args, std::string& out, std::chrono::milliseconds limit = 15s) {
    std::vector<std::string> argv{programPath("konfex-cli").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("--local");
    argv.push_back(address(1));
    ChildProcess p(argv);
    // A process still running at the limit gives an empty optional, which becomes -1 below. err_
    // keeps its stderr for the failure messages of the next assertions.
    const auto code = p.wait(limit);
    out = p.out();
    err_ = p.err();
    return code.value_or(-1);
  }
  Json testJson(std::vector<std::string> more, int& code) {
    std::vector<std::string> args{"enip", "test", dir_.path().string(), "--json"};
    args.insert(args.end(), more.begin(), more.end());
    std::string out;
    code = cli(args, out);
    // Parsing without exceptions yields a discarded value on output that is not JSON. The caller's
    // check of the exit code can then still print err_ instead of the test dying in a throw.
    return Json::parse(out, nullptr, false);
  }

  TempDir dir_;
  std::string err_;
};

TEST_F(EnipE2eTest, AcceptedConnectionReportsGrantsAndInputsAndIsClosed) {
  auto a = adapter(2);
  // One row with all defaults: 32 input and 32 output bytes, points 100 and 101, and a 10 ms poll.
  table({{address(2)}});
  int code = 0;
  const Json rows = testJson({}, code);
  ASSERT_EQ(code, 0) << rows.dump() << err_;
  ASSERT_EQ(rows.size(), 1u);
  const Json& r = rows[0];
  EXPECT_EQ(r["result"], "accepted");
  EXPECT_EQ(r["request"]["ot_size"], 38);
  EXPECT_EQ(r["request"]["to_size"], 34);
  EXPECT_EQ(r["request"]["path"], "20 04 24 01 2C 65 2C 64");
  EXPECT_EQ(r["granted"]["to_api_us"], 10000);
  EXPECT_GE(r["input_packets"].get<int>(), 1);
  // The adapter's log must show that the connection was closed once the test ended.
  EXPECT_TRUE(a->waitForOutput("closed serial", 2s)) << a->out();
  EXPECT_EQ(a->out().find("RUN mode"), std::string::npos) << "outputs must stay idle";
}

TEST_F(EnipE2eTest, WrongSizeReportsTheExpectedSizeAndItsFixIsAccepted) {
  auto a = adapter(2);
  // Row 1 asks for 16 input bytes and row 2 for 8 output bytes. Both are refused, so the command
  // exits 1.
  table({{address(2), "16"}, {address(2), "32", "8"}});
  int code = 0;
  const Json rows = testJson({}, code);
  // Exit code 1 means at least one row was not accepted, while the report still covers every row.
  ASSERT_EQ(code, 1) << rows.dump() << err_;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["result"], "refused");
  EXPECT_EQ(rows[0]["general_status"], "0x01");
  EXPECT_EQ(rows[0]["extended_status"], "0x0128");
  EXPECT_EQ(rows[0]["expected_size"], 34);
  EXPECT_EQ(rows[0]["fix"]["column"], "Num Input");
  EXPECT_EQ(rows[0]["fix"]["value"], 32);
  EXPECT_NE(rows[0]["detail"].get<std::string>().find("this row asks for Start Input 0 + Num Input 16"),
            std::string::npos);
  EXPECT_EQ(rows[1]["extended_status"], "0x0127");
  EXPECT_EQ(rows[1]["expected_size"], 38);
  EXPECT_EQ(rows[1]["fix"]["column"], "Num Output");

  // The sizes the fix names are what the adapter accepts.
  table({{address(2), "32"}, {address(2), "32", "32"}});
  // The table now holds the sizes the fixes named, and only row 1 is tested again.
  const Json fixed = testJson({"--row", "1"}, code);
  EXPECT_EQ(code, 0) << fixed.dump();
}

TEST_F(EnipE2eTest, WrongConnectionPointsAreRefusedByName) {
  auto a = adapter(2);
  // Row 1 changes only the T > O point to 102, and row 2 only the O > T point to 150.
  table({{address(2), "32", "32", "102"}, {address(2), "32", "32", "100", "150"}});
  int code = 0;
  const Json rows = testJson({}, code);
  ASSERT_EQ(code, 1) << err_;
  EXPECT_EQ(rows[0]["extended_status"], "0x012B");  // producing path: T > O point 102
  EXPECT_EQ(rows[1]["extended_status"], "0x012A");  // consuming path: O > T point 150
  // A refusal for a connection point names no size.
  EXPECT_EQ(rows[1]["expected_size"], nullptr);
}

TEST_F(EnipE2eTest, NoAdapterIsNoAnswerWithTheReason) {
  // Nothing listens on host 3. Over loopback the attempt fails at once, so the whole run must end
  // well inside the 5 s checked below.
  table({{address(3)}});
  int code = 0;
  const auto started = std::chrono::steady_clock::now();
  const Json rows = testJson({}, code);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  ASSERT_EQ(code, 1) << err_;
  EXPECT_EQ(rows[0]["result"], "no answer");
  EXPECT_NE(rows[0]["detail"].get<std::string>().find("refused"), std::string::npos) << rows.dump();
}

TEST_F(EnipE2eTest, AdapterKilledDuringAWatchIsReportedAsDropped) {
  // --count makes the adapter change its first input bytes with every packet.
  auto a = adapter(2, {"--count"});
  table({{address(2)}});
  // Runs as a separate child rather than through cli(), because cli() blocks until the process
  // ends, and the adapter must be killed while the watch still runs.
  ChildProcess watch({programPath("konfex-cli").string(), "enip", "watch", dir_.path().string(), "--row", "1",
                      "--seconds", "20", "--local", address(1)});
  ASSERT_TRUE(watch.waitForOutput("packets", 5s)) << watch.err();
  a->terminate();
  const auto code = watch.wait(5s);
  ASSERT_TRUE(code) << "the watch did not notice the adapter was gone";
  EXPECT_EQ(*code, 1);
  EXPECT_NE(watch.out().find("dropped"), std::string::npos) << watch.out();
}

TEST_F(EnipE2eTest, WatchPrintsChangingInputsAndClosesAtTheEnd) {
  auto a = adapter(2, {"--count"});
  table({{address(2), "8"}, {address(2)}});  // row 2: the watched one; its input offset follows row 1's 8 bytes
  std::string out;
  // A one-second watch. With the 10 ms poll, the 50-packet floor below leaves room for timing
  // jitter.
  const int code = cli({"enip", "watch", dir_.path().string(), "--row", "2", "--seconds", "1", "--json"}, out);
  ASSERT_EQ(code, 0) << out << err_;
  const Json j = Json::parse(out);
  EXPECT_EQ(j["result"], "stopped");
  EXPECT_EQ(j["input_offset"], 8);
  EXPECT_GE(j["packets"].get<int>(), 50);
  EXPECT_EQ(j["lost"], 0);
  EXPECT_GE(j["changes"].size(), 5u);  // --count: the first bytes change with every packet
  EXPECT_TRUE(a->waitForOutput("closed serial", 2s)) << a->out();
}

TEST_F(EnipE2eTest, IdentityComesFromTheOptionsOrTheEds) {
  // The name contains a comma, so the option parser must keep everything after name= as one value.
  auto a =
      adapter(2, {"--identity", "vendor=0x1234,type=12,product=77,revision=2.5,serial=0xDEADBEEF,name=Valve, island"});
  writeText(dir_ / "adapter.eds",
            "[Device]\nVendCode = 42;\nProdType = 7;\nProdCode = 9;\nMajRev = 3;\nMinRev = 1;\n"
            "ProdName = \"Drive X\";\n"
            "[Assembly]\nAssem100 = \"Inputs\", \"\", 12, 0x0000,,,;\nAssem150 = \"Outputs\", \"\", 4,,,,;\n"
            "[Connection Manager]\nConnection1 = 0x04010002, 0x44640405, , 4, , , 12, , , , , ,\n"
            "  \"Exclusive Owner\", \"\", \"20 04 24 01 2C 96 2C 64\";\n");
  // Adapter 3 takes its identity and its connection from the EDS written above.
  auto b = adapter(3, {"--eds", (dir_ / "adapter.eds").string()});
  struct Case {
    int host;
    const char* vendor;
    const char* name;
    const char* serial;
  };
  // The vendor is compared as decimal text, so 0x1234 appears as 4660. A null serial skips that
  // check for the EDS adapter.
  for (const Case& c : {Case{2, "4660", "Valve, island", "0xDEADBEEF"}, Case{3, "42", "Drive X", nullptr}}) {
    std::string out;
    ASSERT_EQ(cli({"enip", "identity", address(c.host), "--json"}, out), 0) << err_;
    const Json j = Json::parse(out);
    EXPECT_EQ(std::to_string(j["vendor_id"].get<int>()), c.vendor);
    EXPECT_EQ(j["product_name"], c.name);
    if (c.serial) {
      EXPECT_EQ(j["serial_number"], c.serial);
    }
  }
  // The EDS's connection: O > T point 150 with 4 bytes (run/idle header), T > O point 100 with 12.
  table({{address(3), "12", "4", "100", "150"}});
  int code = 0;
  const Json rows = testJson({}, code);
  EXPECT_EQ(code, 0) << rows.dump() << err_ << b->out() << b->err();

  std::string out;
  // Nothing runs on host 9. The 300 ms timeout keeps the failure short, and the reason goes to
  // stderr.
  EXPECT_EQ(cli({"enip", "identity", address(9), "--timeout", "300"}, out), 1);
  EXPECT_NE(err_.find("no answer"), std::string::npos) << err_;
}

TEST_F(EnipE2eTest, BadArgumentsExitTwo) {
  table({{address(2)}});
  std::string out;
  // Exit code 2 covers each usage error below: a folder that does not exist, a row number past the
  // table, a row the saved single-row table lacks, a watch without --row, and an address with
  // three parts.
  EXPECT_EQ(cli({"enip", "test", (dir_ / "missing").string()}, out), 2);
  EXPECT_EQ(cli({"enip", "test", dir_.path().string(), "--row", "11"}, out), 2);
  EXPECT_EQ(cli({"enip", "test", dir_.path().string(), "--row", "3"}, out), 2);  // not in the saved table
  EXPECT_EQ(cli({"enip", "watch", dir_.path().string()}, out), 2);
  EXPECT_EQ(cli({"enip", "identity", "127.0.0"}, out), 2);
}

}  // namespace
}  // namespace konfex::test
