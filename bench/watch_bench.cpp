// The watch window's budget: one connection at 1 ms RPI for 10 s against a simulated adapter on a
// loopback address of this process's own, the window open and redrawing, while a 10 ms timer measures how
// late the event loop answers.
#include <unistd.h>
#include <algorithm>

#include <benchmark/benchmark.h>

#include "core/editors/editors.h"
#include "core/enip/connection.h"
#include "core/lang/text_table.h"
#include "gui/enip/watch_inputs_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>

namespace konfex {
namespace {

// Uses the same pid-derived third octet scheme as the other EtherNet/IP bench, but in 127.24.x, so
// this process has its own loopback subnet.
std::string address(int host) {
  return "127.24." + std::to_string(1 + static_cast<unsigned>(getpid()) % 250) + "." + std::to_string(host);
}

// Returns once at least ms milliseconds have passed. Each wait for events is capped at 5 ms, so
// the elapsed time is checked again often even when nothing arrives.
void pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

// The adapter is a separate simulator process. Port 44818 is probed up to 100 times, each with a
// 100 ms connect timeout and a 50 ms pump between tries, so the wait for it to listen is bounded
// at about 15 s.
void BM_WatchOneMillisecond(benchmark::State& state) {
  const std::string adapterAddress = address(2);
  QProcess adapter;
  adapter.start(QStringLiteral(KONFEX_DEVSIM_PATH), {"--adapter", QString::fromStdString(adapterAddress), "--count"});
  adapter.waitForStarted();
  bool listening = false;
  for (int i = 0; i < 100 && !listening; ++i) {
    QTcpSocket probe;
    probe.connectToHost(QString::fromStdString(adapterAddress), 44818);
    listening = probe.waitForConnected(100);
    if (!listening) pump(50);
  }
  if (!listening) {
    state.SkipWithError("the simulated adapter did not listen");
    return;
  }
  ConnectionsEditor table;
  // The 7th cell, "1", is the RPI column, which gives the 1 ms rate.
  const std::vector<std::string> row = {"Y", adapterAddress, "0", "32",  "0",       "32",      "1",
                                        "1", "100",          "1", "101", "Default", "Default", ""};
  table.grid().putRow(1, row);
  const enip::RowPlan plan = enip::planConnections(table.grid()).front();
  const TextTable texts;
  EnipRunner::Options options;
  options.localAddress = parseIpv4(address(1));

  for (auto _ : state) {
    WatchInputsWindow window(nullptr, texts, options, *plan.plan);
    window.show();
    // The stats are read after the 500 ms warm-up and subtracted later, so packets and losses
    // cover only the timed window.
    pump(500);  // opened and running
    const uint64_t packetsBefore = window.stats().packets;
    const uint64_t lostBefore = window.stats().lost;
    int64_t worstLateMs = 0;
    QElapsedTimer tick;
    tick.start();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    // The timer fires every 10 ms, and lateness is the time since the previous tick minus 10. A
    // tick arriving after 14 ms counts as 4 ms late, and only the worst value is kept.
    QObject::connect(&probe, &QTimer::timeout, [&] {
      worstLateMs = std::max<int64_t>(worstLateMs, tick.elapsed() - 10);
      tick.restart();
    });
    QElapsedTimer clock;
    clock.start();
    probe.start(10);
    pump(10000);
    probe.stop();
    // Refreshing first brings the window's stats up to date before they are read.
    window.refresh();
    const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    const enip::InputStats& s = window.stats();
    // Any outcome other than Pending means the connection ended during the run, so the run is
    // skipped with the window's status text.
    if (window.outcome() != enip::Outcome::Pending) state.SkipWithError(window.status().toStdString().c_str());
    state.counters["packets"] = static_cast<double>(s.packets - packetsBefore);
    state.counters["packets_per_s"] = static_cast<double>(s.packets - packetsBefore) / seconds;
    state.counters["lost"] = static_cast<double>(s.lost - lostBefore);
    state.counters["mean_interval_ms"] = s.meanIntervalMs;
    state.counters["jitter_ms"] = s.jitterMs;
    state.counters["loop_latency_ms"] = static_cast<double>(worstLateMs);
    window.close();
    // This gives the window time to close and its connection to shut down before the next
    // iteration or the adapter's kill.
    pump(300);
  }
  adapter.kill();
  adapter.waitForFinished();
}
BENCHMARK(BM_WatchOneMillisecond)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace konfex

int main(int argc, char** argv) {
  // Uses the offscreen platform unless one is already set, and creates the QApplication before any
  // window is built.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
