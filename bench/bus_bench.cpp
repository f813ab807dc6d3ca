// The bus budgets on Qt's virtual CAN bus (a server on a free loopback port): the Bus Monitor's ingest with
// its window open, and the simulated gateway's receive-to-OnChange forwarding.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/bus/can_bus.h"
#include "core/bus/monitor.h"
#include "core/image/bank_image.h"
#include "core/io/files.h"
#include "core/store/configurations.h"
#include "gui/bus/bus_monitor_dialog.h"
#include "platform/process.h"
#include "platform/qt_can_bus.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

namespace konfex {
namespace {

// Stands in for the message boxes: errors and warnings are dropped and every question is answered
// false, so nothing here waits on a user.
class NoMessages final : public MessageBoxes {
 public:
  void error(const std::string&) override {}
  void warning(const std::string&) override {}
  bool question(const std::string&) override { return false; }
};

// Listening on port 0 lets the system pick a free port; the probe server closes when the function
// returns, leaving that port for the process that hosts the virtual bus under the returned name.
QString freeBus() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return QStringLiteral("virtualcan:tcp://127.0.0.1:%1/can0").arg(probe.serverPort());
}

// Runs the event loop for `ms` milliseconds in slices of at most 5 ms, so timers, bus reads and
// window updates are handled while the benchmark waits; without WaitForMoreEvents it keeps polling
// rather than sleeping.
void pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A J1939 database of `messages` parameter groups 0xF000, 0xF001, ... (source address 0xFE), four signals each.
std::filesystem::path j1939Dbc(const std::filesystem::path& folder, int messages) {
  // The ProtocolType attribute marks the database as J1939, which is what makes the monitor match
  // lines by PGN.
  std::string text = "BA_DEF_ \"ProtocolType\" STRING;\nBA_ \"ProtocolType\" \"J1939\";\n";
  for (int i = 0; i < messages; ++i) {
    // Shift binds tighter than OR, so i = 0 gives 0x80000000 | 0x18000000 | 0xF00000 | 0xFE =
    // 0x98F000FE, and i = 1 gives 0x98F001FE; bit 31 is the DBC flag for a 29-bit identifier.
    const uint32_t id = 0x80000000u | 0x18000000u | (0xF000u + static_cast<uint32_t>(i)) << 8 | 0xFEu;
    text += "BO_ " + std::to_string(id) + " PG" + std::to_string(i) + ": 8 Engine\n";
    for (int s = 0; s < 4; ++s)
      text += " SG_ S" + std::to_string(s) + " : " + std::to_string(s * 16) + "|16@1+ (0.125,0) [0|8000] \"rpm\" X\n";
  }
  const std::filesystem::path file = folder / "j1939.dbc";
  writeFileAtomically(file, text);
  return file;
}

// A sender in another process hosts the bus and puts 40 frames on it every millisecond; the monitor
// window counts what arrives for 3 s while a 10 ms timer measures how late the event loop answers.
// Argument 1: 29-bit frames of other source addresses, with a J1939 database of 500 messages loaded, so that
// every line is matched by its PGN.
void BM_MonitorIngest(benchmark::State& state) {
  const bool j1939 = state.range(0) == 1;
  const QString bus = freeBus();
  QStringList args{"send", "--bus", bus, "--every", "1"};
  // J1939 frames are 0x18F00017 + 7i·256: for i = 1 that is 0x18F00717. Their PGNs 0xF000…0xF111
  // all lie inside the database's 500, but their source address 0x17 differs from its 0xFE.
  // Otherwise the standard IDs run from 0x100 to 0x127.
  for (int i = 0; i < 40; ++i)
    args << (j1939 ? QStringLiteral("%1#0102030405060708").arg(0x18F00017 + (i * 7 << 8), 8, 16, QLatin1Char('0'))
                   : QStringLiteral("%1#0102030405060708").arg(0x100 + i, 3, 16, QLatin1Char('0')));
  QTemporaryDir folder;
  QProcess sender;
  sender.start(QStringLiteral(KONFEX_CLI_PATH), args);
  sender.waitForStarted();
  // Gives the sender time to host the bus before the monitor connects to it.
  pump(500);
  const TextTable texts;
  QtCanBusProvider buses(texts);
  NoMessages messages;
  AppState app(std::filesystem::temp_directory_path());
  SteadyClock steady;
  for (auto _ : state) {
    BusMonitorDialog monitor(nullptr, app, texts, {buses, steady, messages, nullptr, {}, {}});
    if (j1939 && !monitor.addDbc(j1939Dbc(folder.path().toStdString(), 500))) {
      state.SkipWithError("the database was not read");
      break;
    }
    monitor.show();
    monitor.findChild<QComboBox*>(QStringLiteral("CB_Bus"))->setCurrentText(bus);
    if (!monitor.startMonitoring()) {
      state.SkipWithError("the bus did not open");
      break;
    }
    // Startup frames are let through before `before` is taken, so the rate counts only the
    // measured 3 s.
    pump(300);
    const uint64_t before = monitor.stats().totalFrames();
    QElapsedTimer clock;
    clock.start();
    int64_t worstLateMs = 0;
    QElapsedTimer tick;
    tick.start();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      // Lateness is the time since the last tick beyond the 10 ms period; the worst value over the
      // run is kept.
      worstLateMs = std::max<int64_t>(worstLateMs, tick.elapsed() - 10);
      tick.restart();
    });
    probe.start(10);
    pump(3000);
    probe.stop();
    // The rate divides by the measured time, not the nominal 3000 ms, because pump can overrun.
    const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    state.counters["frames_per_s"] = static_cast<double>(monitor.stats().totalFrames() - before) / seconds;
    state.counters["loop_latency_ms"] = static_cast<double>(worstLateMs);
    if (j1939) {
      monitor.refresh();
      int decoded = 0;
      // A row counts as decoded when its signals column shows any text.
      for (int r = 0; r < monitor.model().rowCount(); ++r)
        decoded += !monitor.model()
                        .data(monitor.model().index(r, BusMonitorModel::kSignals), Qt::DisplayRole)
                        .toString()
                        .isEmpty();
      state.counters["lines_decoded"] = decoded;
    }
    monitor.stopMonitoring();
  }
  // Reached after a break too, so the sender process is always ended.
  sender.kill();
  sender.waitForFinished();
}
BENCHMARK(BM_MonitorIngest)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// konfex-devsim runs a receive frame 0x100 and an OnChange send frame 0x200 of the same positions; the
// time from writing 0x100 to hearing 0x200 with the new bytes, 1000 times, median.
void BM_GatewayForward(benchmark::State& state) {
  QTemporaryDir dir;
  const std::filesystem::path folder = dir.path().toStdString();
  const ProjectPaths paths = ProjectPaths::in(folder);
  // One 2-byte receive frame 0x100 and one OnChange send frame 0x200 on the same two positions:
  // what arrives on 0x100 should go out again on 0x200.
  writeFileAtomically(paths.receiveFrames,
                      R"x(<Receive_Frames><row Enable="Y" COBID="0x100" CAN_Type="2.0A (11 bits)" Dim="2" )x"
                      R"x(TimeOut="0" Byte1="0" Byte2="1"/></Receive_Frames>)x");
  writeFileAtomically(paths.sendFrames,
                      R"x(<Transmit_Frames><row Enable="Y" COBID="0x200" CAN_Type="2.0A (11 bits)" Dim="2" )x"
                      R"x(OnChange="Y" OnTimer="N" Byte1="0" Byte2="1"/></Transmit_Frames>)x");
  const CompileResult compiled = compileImage(paths);
  writeImage(folder / "bank.bin", compiled.image);
  const QString bus = freeBus();
  QProcess devsim;
  devsim.start(QStringLiteral(KONFEX_DEVSIM_PATH), {"--app-port", "0", "--boot-port", "0", "--can", bus, "--image",
                                                    QString::fromStdString((folder / "bank.bin").string())});
  devsim.waitForStarted();
  QElapsedTimer wait;
  wait.start();
  while (!devsim.readAllStandardOutput().contains("listening") && wait.elapsed() < 5000) devsim.waitForReadyRead(100);
  const TextTable texts;
  QtCanBusProvider buses(texts);
  std::optional<CanFrame> heard;
  // The callback gets frames in batches and keeps only the last 0x200 among them.
  OpenedBus opened = buses.open(*parseBusName(bus.toStdString()), {},
                                {[&](std::span<const CanFrame> frames) {
                                   for (const CanFrame& f : frames)
                                     if (f.id == 0x200) heard = f;
                                 },
                                 {}});
  if (!opened.bus) {
    state.SkipWithError(opened.error.c_str());
    return;
  }
  pump(300);
  for (auto _ : state) {
    std::vector<double> us;
    // Counting from 1 makes each payload differ from the one before (1 → 00 01, 256 → 01 00), so
    // every write is a change that OnChange must forward.
    for (int i = 1; i <= 1000; ++i) {
      CanFrame f = *parseFrameText("100#0000").frame;
      f.data[0] = static_cast<uint8_t>(i >> 8);
      f.data[1] = static_cast<uint8_t>(i);
      heard.reset();
      QElapsedTimer t;
      t.start();
      opened.bus->write(f);
      // Ends when a 0x200 carries exactly the written bytes or after 1 s; a timed-out round is
      // still recorded at about 1000 ms and lands in the p99.
      while (!(heard && heard->data[0] == f.data[0] && heard->data[1] == f.data[1]) && t.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
      us.push_back(static_cast<double>(t.nsecsElapsed()) / 1000.0);
    }
    // With 1000 samples the median is element 500 and p99 is element 990 of the sorted list.
    std::sort(us.begin(), us.end());
    state.counters["median_ms"] = us[us.size() / 2] / 1000.0;
    state.counters["p99_ms"] = us[us.size() * 99 / 100] / 1000.0;
  }
  // The bus is closed before the simulator that serves it is killed.
  opened.bus.reset();
  devsim.kill();
  devsim.waitForFinished();
}
BENCHMARK(BM_GatewayForward)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace konfex

int main(int argc, char** argv) {
  // The offscreen platform is only a default, so an explicitly set platform wins; the QApplication
  // must exist before any dialog is built.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  konfex::quietCanBusLogging();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
