// The Browse window's budget: 254 answers processed and listed without the window freezing (the event
// loop answers a 5 ms timer within 50 ms). 254 simulated adapters on loopback addresses of this process's
// own are asked as a typed range; they hold their answers until the last request is in and then all
// answer at once, the worst case for the window (a burst, no answer delay).
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

#include "core/app/seams.h"
#include "core/enip/encapsulation.h"
#include "core/lang/text_table.h"
#include "gui/enip/browse_dialog.h"
#include "platform/enip_net.h"

namespace konfex {
namespace {

constexpr int kAdapters = 254;

std::string address(int host) {
  return "127.25." + std::to_string(1 + static_cast<unsigned>(getpid()) % 250) + "." + std::to_string(host);
}

class NoMessages final : public MessageBoxes {
 public:
  void error(const std::string& text) override { said = text; }
  void warning(const std::string& text) override { said = text; }
  bool question(const std::string&) override { return false; }
  std::string said;
};

// 254 adapters in one thread: each socket keeps the request it got; once all have one (or a second has
// passed), every adapter answers.
class Plant {
 public:
  Plant() {
    for (int i = 1; i <= kAdapters; ++i) sockets_.emplace_back(*parseIpv4(address(i)), enip::kExplicitPort);
    thread_ = std::thread([this] { run(); });
  }
  ~Plant() {
    stop_ = true;
    thread_.join();
  }

 private:
  void run() {
    std::vector<pollfd> fds;
    for (const Datagram& d : sockets_) fds.push_back({d.fd(), POLLIN, 0});
    std::vector<std::optional<Endpoint>> askedBy(sockets_.size());
    size_t asked = 0;
    auto first = std::chrono::steady_clock::time_point::max();
    while (!stop_) {
      ::poll(fds.data(), fds.size(), 20);
      for (size_t i = 0; i < sockets_.size(); ++i)
        while (auto r = sockets_[i].receive()) {
          if (!askedBy[i]) ++asked;
          askedBy[i] = r->from;
          first = std::min(first, std::chrono::steady_clock::now());
        }
      if (asked == 0 || (asked < sockets_.size() && std::chrono::steady_clock::now() - first < std::chrono::seconds(1)))
        continue;
      for (size_t i = 0; i < sockets_.size(); ++i) {
        if (!askedBy[i]) continue;
        enip::Identity id;
        id.vendorId = 77;
        id.deviceType = 12;
        id.productCode = static_cast<uint16_t>(i + 1);
        id.revisionMajor = 2;
        id.revisionMinor = 1;
        id.serialNumber = static_cast<uint32_t>(0x10000 + i);
        id.productName = "Bench adapter " + std::to_string(i + 1);
        sockets_[i].sendTo(*askedBy[i], enip::buildListIdentityReply(id));
        askedBy[i].reset();
      }
      asked = 0;
      first = std::chrono::steady_clock::time_point::max();
    }
  }

  std::vector<Datagram> sockets_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void BM_Browse254Answers(benchmark::State& state) {
  std::unique_ptr<Plant> plant;
  try {
    plant = std::make_unique<Plant>();
  } catch (const SocketError& e) {
    state.SkipWithError(e.what());
    return;
  }
  const TextTable texts;
  NoMessages messages;
  BrowseDialog dialog(nullptr, texts, messages);
  dialog.setInterfaceSource([] { return std::vector<NetInterface>{}; });  // nothing is broadcast
  dialog.show();
  int64_t worstLateMs = 0;
  int64_t listedMs = 0;
  for (auto _ : state) {
    dialog.prepare(EdsLibrary{}, {});
    dialog.findChild<QLineEdit*>(QStringLiteral("E_Range"))
        ->setText(QString::fromStdString(address(1) + "-" + address(kAdapters)));
    // The probe also ends the run: the event loop sleeps between events, as the window's own does.
    QEventLoop loop;
    QElapsedTimer tick;
    QElapsedTimer clock;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      worstLateMs = std::max<int64_t>(worstLateMs, tick.restart() - 5);
      if (listedMs == 0 && dialog.model().rowCount() == kAdapters) listedMs = clock.elapsed();
      if (!dialog.searching()) loop.quit();
    });
    clock.start();
    tick.start();
    probe.start(5);
    if (!dialog.search()) {
      state.SkipWithError(messages.said.c_str());
      return;
    }
    loop.exec();
    probe.stop();
    if (dialog.model().rowCount() != kAdapters)
      state.SkipWithError(("listed " + std::to_string(dialog.model().rowCount()) + " answers").c_str());
  }
  state.counters["answers"] = dialog.model().rowCount();
  state.counters["listed_after_ms"] = static_cast<double>(listedMs);
  state.counters["loop_latency_ms"] = static_cast<double>(worstLateMs);
}
BENCHMARK(BM_Browse254Answers)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace konfex

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
