// The bus programs end to end on Qt's virtual CAN bus, each test on a free loopback port: the simulated
// gateway run by konfex-devsim --can, konfex-cli monitor and send, and a bus that goes away.
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "child_process.h"
#include "core/bus/can_bus.h"
#include "core/image/bank_image.h"
#include "core/store/configurations.h"
#include "platform/qt_can_bus.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>

namespace konfex::test {
namespace {

using namespace std::chrono_literals;

struct Heard {
  CanFrame frame;
  int64_t atMs;
};

class BusE2eTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "konfex_bus_e2e_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) app_ = new QCoreApplication(argc, argv);
    quietCanBusLogging();
  }

  void SetUp() override {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    bus_ = "virtualcan:tcp://127.0.0.1:" + std::to_string(probe.serverPort()) + "/can0";
    clock_.start();
  }

  // Writes a configuration: receive 0x100 (2 bytes at 0 and 1, TimeOut 200 ms), send 0x200 on change of
  // 0 and 1, send 0x300 every 50 ms with position 1; compiles it and returns the image's path.
  std::filesystem::path image() {
    const ProjectPaths paths = ProjectPaths::in(dir_.path());
    writeText(paths.receiveFrames,
              R"x(<Receive_Frames><row Enable="Y" COBID="0x100" CAN_Type="2.0A (11 bits)" Dim="2" TimeOut="200" )x"
              R"x(Byte1="0" Byte2="1"/></Receive_Frames>)x");
    writeText(paths.sendFrames,
              R"x(<Transmit_Frames><row Enable="Y" COBID="0x200" CAN_Type="2.0A (11 bits)" Dim="2" OnChange="Y" )x"
              R"x(OnTimer="N" Byte1="0" Byte2="1"/><row Enable="Y" COBID="0x300" CAN_Type="2.0A (11 bits)" )x"
              R"x(Dim="1" OnChange="N" OnTimer="Y" Time="50" Byte1="1"/></Transmit_Frames>)x");
    writeImage(dir_ / "bank.bin", compileImage(paths).image);
    return dir_ / "bank.bin";
  }

  // Opens the bus in this process; what it hears is kept with the time it came.
  std::unique_ptr<CanBus> listen() {
    OpenedBus opened = provider_.open(*parseBusName(bus_), {},
                                      {[this](std::span<const CanFrame> frames) {
                                         for (const CanFrame& f : frames) heard_.push_back({f, clock_.elapsed()});
                                       },
                                       {}});
    EXPECT_TRUE(opened.bus) << opened.error;
    return std::move(opened.bus);
  }

  static void pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }

  // Waits until the program's stderr holds the text (the monitor says there that it listens).
  static bool waitForErr(const ChildProcess& child, const std::string& text) {
    for (int i = 0; i < 200 && child.err().find(text) == std::string::npos; ++i) pump(50);
    return child.err().find(text) != std::string::npos;
  }

  std::optional<Heard> firstHeard(const std::string& text, int64_t afterMs) const {
    for (const Heard& h : heard_)
      if (h.atMs >= afterMs && frameText(h.frame) == text) return h;
    return std::nullopt;
  }

  static inline QCoreApplication* app_ = nullptr;
  TempDir dir_;
  std::string bus_;
  TextTable texts_;
  QtCanBusProvider provider_{texts_};
  std::vector<Heard> heard_;
  QElapsedTimer clock_;
};

TEST_F(BusE2eTest, SimulatedGatewayForwardsSendsOnTimerAndClearsOnTimeOut) {
  Simulated gateway({"--app-port", "0", "--boot-port", "0", "--can", bus_, "--image", image().string()});
  ASSERT_TRUE(gateway.ready()) << gateway.process.err();
  const std::unique_ptr<CanBus> bus = listen();
  ASSERT_TRUE(bus);
  pump(300);

  const int64_t sentAt = clock_.elapsed();
  ASSERT_TRUE(bus->write(*parseFrameText("100#0A0B").frame));
  pump(600);
  // Forwarded at once by the OnChange frame, with the bytes from the array.
  const std::optional<Heard> forwarded = firstHeard("200#0A0B", sentAt);
  ASSERT_TRUE(forwarded) << gateway.process.out();
  EXPECT_LT(forwarded->atMs - sentAt, 100);
  // The timer frame reads position 1 every 50 ms.
  std::vector<int64_t> ticks;
  for (const Heard& h : heard_)
    if (h.frame.id == 0x300 && h.atMs > forwarded->atMs) ticks.push_back(h.atMs);
  ASSERT_GE(ticks.size(), 5u);
  const double mean = static_cast<double>(ticks.back() - ticks.front()) / static_cast<double>(ticks.size() - 1);
  EXPECT_NEAR(mean, 50.0, 10.0);
  EXPECT_TRUE(firstHeard("300#0B", sentAt));
  // 200 ms without 0x100: its positions are cleared, which the OnChange frame sends.
  const std::optional<Heard> cleared = firstHeard("200#0000", sentAt);
  ASSERT_TRUE(cleared);
  EXPECT_GE(cleared->atMs - sentAt, 180);
  EXPECT_LE(cleared->atMs - sentAt, 450);
  EXPECT_TRUE(firstHeard("300#00", cleared->atMs));
  // A frame of another length changes nothing.
  const int64_t wrongAt = clock_.elapsed();
  ASSERT_TRUE(bus->write(*parseFrameText("100#0102030405").frame));
  pump(200);
  EXPECT_FALSE(firstHeard("200#0102", wrongAt));
  gateway.process.terminate();
}

TEST_F(BusE2eTest, CliSendsAndMonitorsWithTheTablesRows) {
  image();                                                                 // the tables of the configuration folder
  Simulated host({"--app-port", "0", "--boot-port", "0", "--can", bus_});  // serves the bus, sends nothing
  ASSERT_TRUE(host.ready()) << host.process.err();
  ChildProcess monitor({programPath("konfex-cli").string(), "monitor", "--bus", bus_, "--config", dir_.path().string(),
                        "--seconds", "3", "--json"});
  ASSERT_TRUE(waitForErr(monitor, "Listening on")) << monitor.err();
  const std::unique_ptr<CanBus> bus = listen();
  ASSERT_TRUE(bus);
  pump(200);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(bus->write(*parseFrameText("300#01").frame));
    pump(20);
  }
  ChildProcess send(
      {programPath("konfex-cli").string(), "send", "--bus", bus_, "1F334455#DEADBEEF", "7E6#R2", "--count", "2"});
  ASSERT_EQ(send.wait(10s), 0) << send.err();
  EXPECT_EQ(send.out(), "sent 4 frames on " + bus_ + "\n");
  ASSERT_EQ(monitor.wait(10s), 0) << monitor.err();
  const nlohmann::ordered_json lines = nlohmann::ordered_json::parse(monitor.out());
  ASSERT_TRUE(lines.is_array());
  ASSERT_EQ(lines.size(), 3u) << monitor.out();
  const auto line = [&lines](uint32_t id) {
    for (const auto& l : lines)
      if (l["id"] == id) return l;
    return nlohmann::ordered_json();
  };
  const nlohmann::ordered_json own = line(0x300), sent = line(0x1F334455), remote = line(0x7E6);
  std::vector<std::string> keys;
  for (const auto& [key, value] : sent.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "extended", "count", "dlc", "data", "periodMs", "receiveRow", "sendRow"}));
  EXPECT_EQ(sent["id"], 0x1F334455);
  EXPECT_EQ(sent["extended"], true);
  EXPECT_EQ(sent["count"], 2);
  EXPECT_EQ(sent["data"], "DEADBEEF");
  EXPECT_TRUE(sent["receiveRow"].is_null());
  EXPECT_TRUE(sent["sendRow"].is_null());
  EXPECT_EQ(own["count"], 3);
  EXPECT_EQ(own["dlc"], 1);
  EXPECT_EQ(own["sendRow"], 2);
  EXPECT_TRUE(own["receiveRow"].is_null());
  EXPECT_GT(own["periodMs"].get<double>(), 10.0);
  // A remote frame keeps the length it asks for, and has no data.
  EXPECT_EQ(remote["dlc"], 2);
  EXPECT_EQ(remote["data"], "");

  ChildProcess malformed({programPath("konfex-cli").string(), "send", "--bus", bus_, "123#DEADBEEF", "1234#01"});
  EXPECT_EQ(malformed.wait(10s), 2);
  EXPECT_NE(malformed.err().find("1234#01: the identifier must be"), std::string::npos) << malformed.err();
  host.process.terminate();
}

TEST_F(BusE2eTest, MonitorReportsABusThatGoesAwayWithWhatItCounted) {
  Simulated gateway({"--app-port", "0", "--boot-port", "0", "--can", bus_, "--image", image().string()});
  ASSERT_TRUE(gateway.ready()) << gateway.process.err();
  ChildProcess monitor({programPath("konfex-cli").string(), "monitor", "--bus", bus_, "--seconds", "20"});
  ASSERT_TRUE(waitForErr(monitor, "Listening on")) << monitor.err();
  pump(300);                    // some timer frames
  gateway.process.terminate();  // it served the bus
  const std::optional<int> code = monitor.wait(10s);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 1);
  EXPECT_NE(monitor.err().find("went away"), std::string::npos) << monitor.err();
  EXPECT_NE(monitor.out().find("0x300"), std::string::npos) << monitor.out();  // the timer frames it heard

  ChildProcess missing(
      {programPath("konfex-cli").string(), "monitor", "--bus", "socketcan:konfex-none0", "--seconds", "1"});
  EXPECT_EQ(missing.wait(10s), 1);
  EXPECT_NE(missing.err().find("The bus socketcan:konfex-none0 could not be opened: "), std::string::npos)
      << missing.err();

  // A damaged table of --config is named with the reason.
  writeText(ProjectPaths::in(dir_.path()).receiveFrames, "<Receive_Frames><row");
  ChildProcess damaged({programPath("konfex-cli").string(), "monitor", "--bus", bus_, "--config", dir_.path().string(),
                        "--seconds", "1"});
  EXPECT_EQ(damaged.wait(10s), 1);
  EXPECT_NE(damaged.err().find("CAN_Rec_Frames.xml: not well-formed XML"), std::string::npos) << damaged.err();
}

}  // namespace
}  // namespace konfex::test
