// The bus tools' rules without a bus: frame texts, log lines, monitor statistics, matching, learning and the
// simulated gateway's CAN rules, driven by explicit times.
#include <gtest/gtest.h>

#include "core/bus/can_frame.h"
#include "core/bus/can_log.h"
#include "core/bus/gateway.h"
#include "core/bus/monitor.h"
#include "core/candb/frame_import.h"
#include "core/image/bank_image.h"
#include "core/io/files.h"
#include "core/io/text.h"
#include "core/lang/messages.h"
#include "core/store/configurations.h"
#include "test_support.h"

namespace konfex {
namespace {

CanFrame frame(std::string_view text, int64_t timeUs = 0) {
  FrameTextResult r = parseFrameText(text);
  EXPECT_TRUE(r.frame) << text;
  CanFrame f = r.frame.value_or(CanFrame{});
  f.timeUs = timeUs;
  return f;
}

TEST(FrameText, ReadsAndWritesTheCansendForm) {
  struct Case {
    std::string_view text;
    uint32_t id;
    bool extended;
    std::string_view data;  // hex of the bytes
    std::string_view written;
  };
  const Case cases[] = {
      {"123#DEADBEEF", 0x123, false, "DEADBEEF", "123#DEADBEEF"},
      {"1F334455#11", 0x1F334455, true, "11", "1F334455#11"},
      {"00000123#0102", 0x123, true, "0102", "00000123#0102"},  // 8 digits: 29-bit, whatever the value
      {"7ff#", 0x7FF, false, "", "7FF#"},
      {"123#11.22.33", 0x123, false, "112233", "123#112233"},
      {"123#0102030405060708", 0x123, false, "0102030405060708", "123#0102030405060708"},
  };
  for (const Case& c : cases) {
    const FrameTextResult r = parseFrameText(c.text);
    ASSERT_TRUE(r.frame) << c.text;
    EXPECT_EQ(r.frame->id, c.id) << c.text;
    EXPECT_EQ(r.frame->extended, c.extended) << c.text;
    EXPECT_EQ(hexData(r.frame->bytes()), c.data) << c.text;
    EXPECT_EQ(frameText(*r.frame), c.written) << c.text;
  }
  const FrameTextResult remote = parseFrameText("123#R");
  ASSERT_TRUE(remote.frame);
  EXPECT_TRUE(remote.frame->remote);
  EXPECT_EQ(frameText(*remote.frame), "123#R");
}

TEST(FrameText, RefusesMalformedFramesWithTheReason) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"123DEADBEEF", msg::kBusFrameNoHash}, {"", msg::kBusFrameNoHash},
      {"12#01", msg::kBusFrameBadId},        {"0123#01", msg::kBusFrameBadId},
      {"800#01", msg::kBusFrameBadId},       {"20000000#01", msg::kBusFrameBadId},
      {"12G#01", msg::kBusFrameBadId},       {"#01", msg::kBusFrameBadId},
      {"123#ABC", msg::kBusFrameBadData},    {"123#010203040506070809", msg::kBusFrameBadData},
      {"123#0x01", msg::kBusFrameBadData},   {"123#01.", msg::kBusFrameBadData},
      {"123#.01", msg::kBusFrameBadData},    {"123#01..02", msg::kBusFrameBadData},
      {"123#R9", msg::kBusFrameBadData},     {"123##1DEADBEEF", msg::kBusFrameFd},
  };
  const TextTable texts;
  for (const auto& [text, key] : cases) {
    const FrameTextResult r = parseFrameText(text);
    EXPECT_FALSE(r.frame) << text;
    ASSERT_TRUE(r.error) << text;
    EXPECT_EQ(r.error->key, key) << text;
    // The reason names what was typed.
    EXPECT_NE(noteText(*r.error, texts).find(std::string(text)), std::string::npos) << text;
  }
}

TEST(FrameText, LogLinesRoundTrip) {
  CanFrame f = frame("1F334455#11223344", 1700000000123456);
  EXPECT_EQ(logLine(f, "can0"), "(1700000000.123456) can0 1F334455#11223344");
  std::string name;
  EXPECT_EQ(parseLogLine(logLine(f, "can0"), &name), f);
  EXPECT_EQ(name, "can0");

  CanFrame early = frame("123#", 5);
  EXPECT_EQ(logLine(early, "vcan1"), "(0000000000.000005) vcan1 123#");

  // An error frame: its class with the error mark, and back.
  CanFrame error;
  error.error = true;
  error.id = 0x40;
  error.dlc = 8;
  error.timeUs = 1000000;
  EXPECT_EQ(logLine(error, "can0"), "(0000000001.000000) can0 20000040#0000000000000000");
  const std::optional<CanFrame> back = parseLogLine(logLine(error, "can0"));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->error);
  EXPECT_EQ(back->id, 0x40u);

  // A direction word after the frame is read past; other text is not.
  EXPECT_EQ(parseLogLine("(1700000000.123456) can0 1F334455#11223344 T"), f);
  for (const char* bad :
       {"", "can0 123#11", "(12.5) can0 123#11", "(1.000000) can0", "(1.000000) can0 12#1", "(1.000000) can0 123#11 X"})
    EXPECT_FALSE(parseLogLine(bad)) << bad;
}

TEST(FrameText, TheLogAppendsFramesWithTheirOwnTimeAndMarksOursAsSent) {
  test::TempDir dir;
  // A name beyond ASCII, given as the program's path: it opens as named on every platform.
  const std::filesystem::path file = dir.path() / utf8Path("Prüfstand.log");
  test::writeText(file, "(0000000001.000000) can0 100#01\n");
  CanLogWriter log;
  ASSERT_FALSE(log.open(file, "can0"));
  log.write(std::vector<CanFrame>{frame("123#0102", 1700000000123456), frame("00000124#", 1700000000123789)});
  log.write(frame("7FF#AA", 1700000000200001), true);
  log.close();
  EXPECT_EQ(test::readText(file),
            "(0000000001.000000) can0 100#01\n"
            "(1700000000.123456) can0 123#0102\n"
            "(1700000000.123789) can0 00000124#\n"
            "(1700000000.200001) can0 7FF#AA T\n");
  EXPECT_TRUE(log.open(dir.path() / "no" / "such" / "folder.log", "can0"));  // the reason, not a crash
  EXPECT_FALSE(log.isOpen());
}

TEST(BusNames, SplitAtTheFirstColon) {
  const auto name = parseBusName("virtualcan:tcp://127.0.0.1:35468/can0");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->plugin, "virtualcan");
  EXPECT_EQ(name->interface, "tcp://127.0.0.1:35468/can0");
  EXPECT_EQ(name->logName(), "can0");
  EXPECT_EQ(parseBusName(" socketcan:can0 ")->logName(), "can0");
  for (const char* bad : {"", "can0", ":can0", "socketcan:", "sock et:can0", "a/b:can0"})
    EXPECT_FALSE(parseBusName(bad)) << bad;
}

TEST(BusConfiguration, BitRateAsTheCompilerReadsIt) {
  const test::TempDir dir;
  EXPECT_EQ(configurationBitRate(dir.path() / "ParGen.xml"), 1000000u);  // no file: the default 1000K
  const std::pair<const char*, uint32_t> cases[] = {{"6", 250000}, {"3", 62500}, {"0", 10000}, {"12", 1000000}};
  for (const auto& [index, rate] : cases) {
    test::writeText(dir.path() / "ParGen.xml",
                    std::string("<Par_Gen><CAN_BAUDRATE>") + index + "</CAN_BAUDRATE></Par_Gen>");
    EXPECT_EQ(configurationBitRate(dir.path() / "ParGen.xml"), rate) << index;
  }
  test::writeText(dir.path() / "ParGen.xml", "<Par_Gen><CAN_BAUDRATE>");
  EXPECT_THROW(configurationBitRate(dir.path() / "ParGen.xml"), FileError);
}

TEST(MonitorStats, CountsPeriodJitterAndRatePerIdentifierAndFormat) {
  test::FakeClock clock;
  MonitorStats stats(clock);
  // 0x123 every 10 ms with alternating 9/11 ms gaps; the 29-bit 0x123 is a line of its own.
  const int64_t times[] = {0, 9000, 20000, 29000, 40000};
  for (const int64_t t : times) stats.add(frame("123#0102", t));
  stats.add(frame("00000123#AA", 5000));
  CanFrame error;
  error.error = true;
  error.id = 4;
  stats.add(error);
  stats.add(frame("123#0A0B", 45000), true);  // one we sent: a line of its own

  ASSERT_EQ(stats.lines().size(), 3u);
  const FrameLine* line = stats.find({0x123, false});
  ASSERT_TRUE(line);
  EXPECT_EQ(line->count, 5u);
  EXPECT_FALSE(line->sent);
  EXPECT_NEAR(*line->periodMs(), 10.0, 1e-9);
  EXPECT_NEAR(*line->jitterMs(), 1.0, 0.2);
  EXPECT_EQ(hexData(line->bytes()), "0102");
  const FrameLine* extended = stats.find({0x123, true});
  ASSERT_TRUE(extended);
  EXPECT_EQ(extended->count, 1u);
  EXPECT_FALSE(extended->periodMs());
  EXPECT_FALSE(extended->jitterMs());
  const FrameLine* sent = stats.find({0x123, false}, true);
  ASSERT_TRUE(sent);
  EXPECT_TRUE(sent->sent);
  EXPECT_EQ(hexData(sent->bytes()), "0A0B");
  EXPECT_EQ(stats.totalFrames(), 8u);
  EXPECT_EQ(stats.errorFrames(), 1u);
  ASSERT_TRUE(stats.lastError());
}

// The rate counts arrivals on the clock seam over the last 5 s: steady for a steady frame, falling to 0 once
// it stops, and two frames far apart are not "one per interval".
TEST(MonitorStats, TheRateFollowsARecentWindowAndFallsToZeroWhenAFrameStops) {
  using namespace std::chrono_literals;
  test::FakeClock clock;
  MonitorStats stats(clock);
  const auto rate = [&stats](FrameKey key) {
    stats.updateRates();
    return stats.find(key)->ratePerSecond;
  };
  // 0x100 every 100 ms for 8 s; 0x200 once at the start and once 52 s later.
  stats.add(frame("200#01"));
  for (int i = 0; i < 80; ++i) {
    stats.add(frame("100#01"));
    clock.sleep(100ms);
  }
  EXPECT_NEAR(rate({0x100, false}), 10.0, 0.3);
  EXPECT_EQ(rate({0x200, false}), 0.0);  // 8 s ago: outside the window
  clock.sleep(2s);
  const double falling = rate({0x100, false});
  EXPECT_GT(falling, 4.0);
  EXPECT_LT(falling, 7.0);
  clock.sleep(3500ms);
  EXPECT_EQ(rate({0x100, false}), 0.0);
  clock.time = 52s;
  stats.add(frame("200#01"));
  clock.sleep(1s);
  EXPECT_NEAR(rate({0x200, false}), 0.2, 0.02);  // one frame in the last 5 s
  EXPECT_EQ(stats.find({0x200, false})->count, 2u);

  // Right after the start the rate is over the time monitored so far, not the whole window.
  test::FakeClock fresh;
  fresh.time = 1000s;
  MonitorStats early(fresh);
  for (int i = 0; i < 20; ++i) {
    early.add(frame("300#01"));
    fresh.sleep(50ms);
  }
  early.updateRates();
  EXPECT_NEAR(early.lines()[0].ratePerSecond, 20.0, 0.5);
}

TEST(MonitorStats, KeepsUpWithAFullBus) {
  // A loaded 1 Mbit/s bus carries about 8000 frames a second; a minute of it goes in without trouble.
  test::FakeClock clock;
  MonitorStats stats(clock);
  CanFrame f = frame("100#0102030405060708");
  for (int i = 0; i < 480000; ++i) {
    f.id = 0x100 + static_cast<uint32_t>(i % 64);
    f.timeUs = i * 125;
    if (i % 8 == 0) clock.sleep(std::chrono::milliseconds(1));
    stats.add(f);
  }
  EXPECT_EQ(stats.lines().size(), 64u);
  EXPECT_EQ(stats.totalFrames(), 480000u);
  EXPECT_NEAR(*stats.lines()[0].periodMs(), 8.0, 1e-6);
  stats.updateRates();
  EXPECT_NEAR(stats.lines()[0].ratePerSecond, 125.0, 1.0);
}

// A receive table with 0x123 (11-bit, length 2, bytes at 10 and 11) and a disabled 29-bit 0x456, and a send
// table with 0x200.
struct Tables {
  CanFramesEditor receive{CanFramesEditor::Direction::Receive};
  CanFramesEditor send{CanFramesEditor::Direction::Send};
  Tables() {
    Grid& r = receive.grid();
    r.setCell(1, 2, "0x123");
    r.setCell(1, 3, "2.0A (11 bits)");
    r.setCell(1, 4, "2");
    r.setCell(1, 5, "0");
    r.setCell(1, receive.byteColumn(1), "10");
    r.setCell(1, receive.byteColumn(2), "11");
    r.setCell(2, 1, "N");
    r.setCell(2, 2, "0x456");
    r.setCell(2, 3, "2.0B (29 bits)");
    r.setCell(2, 4, "1");
    r.setCell(2, receive.byteColumn(1), "None");
    Grid& s = send.grid();
    s.setCell(1, 2, "512");
    s.setCell(1, 3, "2.0A (11 bits)");
    s.setCell(1, 4, "1");
    s.setCell(1, send.byteColumn(1), "12");
  }
};

TEST(MonitorMatching, FindsRowsAndTheValuesTheyWouldPut) {
  const Tables t;
  const FrameTables tables(t.receive, t.send);
  const TableRow* row = tables.receiveRow({0x123, false});
  ASSERT_TRUE(row);
  EXPECT_EQ(row->row, 1);
  EXPECT_FALSE(tables.receiveRow({0x123, true}));  // the format counts
  EXPECT_EQ(tables.receiveRow({0x456, true})->row, 2);
  EXPECT_FALSE(tables.receiveRow({0x456, true})->enabled);
  EXPECT_EQ(tables.sendRow({0x200, false})->row, 1);
  EXPECT_FALSE(tables.sendRow({0x123, false}));

  const TextTable texts;
  const CanFrame good = frame("123#01A0");
  const ReceiveMapping mapping = mapReceived(*row, good.bytes());
  EXPECT_TRUE(mapping.lengthMatches);
  ASSERT_EQ(mapping.bytes.size(), 2u);
  EXPECT_EQ(mappingText(mapping, row->length, good.dlc, texts), "10=01 11=A0");
  const CanFrame shorter = frame("123#01");
  const ReceiveMapping ignored = mapReceived(*row, shorter.bytes());
  EXPECT_FALSE(ignored.lengthMatches);
  EXPECT_EQ(mappingText(ignored, row->length, shorter.dlc, texts), "length 1, row 2: ignored");
}

TEST(MonitorLearning, AppendsLinesWithTheirLengthAndTiming) {
  EXPECT_EQ(learnedTimeoutMs(10.0), 30);
  EXPECT_EQ(learnedTimeoutMs(33.3333333), 100);
  EXPECT_EQ(learnedTimeoutMs(15.2), 50);
  EXPECT_EQ(learnedTimeoutMs(100.0), 300);
  EXPECT_EQ(learnedTimeoutMs(0.0), 0);

  test::FakeClock clock;
  MonitorStats stats(clock);
  for (int i = 0; i < 4; ++i) stats.add(frame("321#112233", i * 20000));  // every 20 ms
  stats.add(frame("1ABCDEF0#01", 0));                                     // seen once
  stats.add(frame("222#", 0));                                            // no data: cannot be carried

  Tables t;
  const ImportResult receive =
      importFrames(t.receive, learnedFrames(stats.lines(), CanFramesEditor::Direction::Receive));
  ASSERT_FALSE(receive.error);
  ASSERT_EQ(receive.rows.size(), 2u);
  for (const RowWrite& w : receive.rows) t.receive.grid().putRow(w.row, w.texts);
  const Grid& r = t.receive.grid();
  EXPECT_EQ(receive.rows[0].row, 3);  // after the list of frames
  EXPECT_EQ(r.cell(3, 4), "3");
  EXPECT_EQ(r.cell(3, 5), "60");  // 3 x 20 ms
  EXPECT_EQ(r.cell(4, 3), "2.0B (29 bits)");
  EXPECT_EQ(r.cell(4, 5), "0");  // one frame: no period, no time-out
  // Next free positions: 10 and 11 are taken by row 1.
  EXPECT_EQ(r.cell(3, t.receive.byteColumn(1)), "0");
  EXPECT_EQ(r.cell(3, t.receive.byteColumn(3)), "2");
  ASSERT_EQ(receive.skipped.size(), 1u);
  EXPECT_EQ(receive.skipped[0].reason.key, msg::kBusLearnNoData);

  const ImportResult send = importFrames(t.send, learnedFrames(stats.lines(), CanFramesEditor::Direction::Send));
  ASSERT_FALSE(send.error);
  for (const RowWrite& w : send.rows) t.send.grid().putRow(w.row, w.texts);
  const Grid& s = t.send.grid();
  EXPECT_EQ(s.cell(2, 5), "N");  // OnChange
  EXPECT_EQ(s.cell(2, 7), "Y");  // OnTimer
  EXPECT_EQ(s.cell(2, 8), "20");
  EXPECT_EQ(s.cell(3, 5), "Y");  // seen once: sent on change
  EXPECT_EQ(s.cell(3, 7), "N");
  EXPECT_FALSE(t.send.validate(TextTable()));
  EXPECT_FALSE(t.receive.validate(TextTable()));
}

FrameRecord receiveRecord(uint32_t id, uint8_t length, uint32_t timeoutMs, std::initializer_list<uint16_t> positions) {
  FrameRecord r;
  r.identifier = id;
  r.length = length;
  r.timeout = timeoutMs;
  size_t k = 0;
  for (const uint16_t p : positions) r.positions[k++] = p;
  return r;
}

FrameRecord sendRecord(uint32_t id, uint8_t flags, uint32_t periodMs, uint8_t length,
                       std::initializer_list<uint16_t> positions) {
  FrameRecord r = receiveRecord(id, length, 0, positions);
  r.sendFlags = static_cast<uint8_t>(kSendFrame | flags);
  r.period = periodMs;
  return r;
}

std::vector<std::string> sent(const GatewaySim::Step& step) {
  std::vector<std::string> out;
  for (const CanFrame& f : step.send) out.push_back(frameText(f));
  return out;
}

TEST(GatewaySim, ReceiveOnChangeOnTimerAndTimeOut) {
  constexpr int64_t ms = 1000;
  GatewaySim sim({receiveRecord(0x100, 2, 100, {10, 11}),
                  receiveRecord(0x80000100, 1, 0, {20}),  // the same number, 29-bit
                  sendRecord(0x200, kSendOnChange, 0, 2, {11, 10}), sendRecord(0x300, kSendOnTimer, 50, 1, {20}),
                  sendRecord(0x400, kSendOnChange | kSendOnTimer, 0, 1, {kNoPosition})});  // Time 0: no timer
  EXPECT_EQ(sim.receiveCount(), 2u);
  EXPECT_EQ(sim.sendCount(), 3u);
  sim.start(0);
  EXPECT_EQ(sim.nextDeadline(), 50 * ms);

  GatewaySim::Step step;
  sim.receive(frame("100#0102", 10 * ms), 10 * ms, step);
  EXPECT_EQ(sim.array()[10], 1);
  EXPECT_EQ(sim.array()[11], 2);
  EXPECT_EQ(sent(step), std::vector<std::string>{"200#0201"});  // at once, bytes from the array

  step = {};
  sim.receive(frame("100#0102", 20 * ms), 20 * ms, step);  // nothing changed: nothing sent
  EXPECT_TRUE(step.send.empty());
  sim.receive(frame("100#010203", 21 * ms), 21 * ms, step);  // another length: ignored
  sim.receive(frame("100#09", 22 * ms), 22 * ms, step);
  EXPECT_EQ(sim.array()[10], 1);
  EXPECT_TRUE(step.send.empty());
  ASSERT_FALSE(step.log.empty());
  EXPECT_NE(step.log.back().find("ignored"), std::string::npos);

  sim.receive(frame("00000100#7F", 30 * ms), 30 * ms, step);
  EXPECT_EQ(sim.array()[20], 0x7F);
  EXPECT_TRUE(step.send.empty());  // 0x300 reads 20 but only on its timer

  step = {};
  sim.tick(49 * ms, step);
  EXPECT_TRUE(step.send.empty());
  sim.tick(50 * ms, step);
  EXPECT_EQ(sent(step), std::vector<std::string>{"300#7F"});
  step = {};
  sim.tick(100 * ms, step);
  EXPECT_EQ(sent(step), std::vector<std::string>{"300#7F"});

  // 0x100 last came at 20 ms; its 100 ms time-out clears 10 and 11 at 120 ms, which 0x200 then sends.
  step = {};
  sim.tick(119 * ms, step);
  EXPECT_EQ(sim.array()[10], 1);
  sim.tick(120 * ms, step);
  EXPECT_EQ(sim.array()[10], 0);
  EXPECT_EQ(sim.array()[11], 0);
  EXPECT_EQ(sent(step), std::vector<std::string>{"200#0000"});
  step = {};
  sim.tick(300 * ms, step);  // cleared once, not again; the timer skips what a stall missed
  EXPECT_EQ(sent(step), std::vector<std::string>{"300#7F"});
  EXPECT_EQ(sim.nextDeadline(), 350 * ms);
  sim.receive(frame("100#0102", 301 * ms), 301 * ms, step);
  EXPECT_EQ(sim.nextDeadline(), 350 * ms);
  step = {};
  sim.tick(401 * ms, step);
  EXPECT_EQ(sim.array()[10], 0);  // the time-out runs again after the frame came back
}

TEST(GatewaySim, RunsTheRecordsOfACompiledImage) {
  const test::TempDir dir;
  const ProjectPaths paths = ProjectPaths::in(dir.path());
  test::writeText(paths.receiveFrames,
                  R"x(<Receive_Frames><row Enable="Y" COBID="0x10" CAN_Type="2.0A (11 bits)" Dim="1" TimeOut="0" )x"
                  R"x(Byte1="5"/><row Enable="N" COBID="0x11" CAN_Type="2.0A (11 bits)" Dim="1" Byte1="6"/>)x"
                  R"x(</Receive_Frames>)x");
  test::writeText(paths.sendFrames,
                  R"x(<Transmit_Frames><row Enable="Y" COBID="0x20" CAN_Type="2.0B (29 bits)" Dim="1" )x"
                  R"x(OnChange="Y" OnTimer="N" Byte1="5"/></Transmit_Frames>)x");
  const CompileResult compiled = compileImage(paths);
  GatewaySim sim = GatewaySim::fromImage(compiled.image);
  EXPECT_EQ(sim.receiveCount(), 1u);  // the disabled row is not in the image
  EXPECT_EQ(sim.sendCount(), 1u);
  sim.start(0);
  GatewaySim::Step step;
  sim.receive(frame("010#AB"), 1, step);
  EXPECT_EQ(sent(step), std::vector<std::string>{"00000020#AB"});
  EXPECT_EQ(GatewaySim::fromImage(std::span<const uint8_t>()).receiveCount(), 0u);
}

}  // namespace
}  // namespace konfex
