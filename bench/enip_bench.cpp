// EtherNet/IP budgets on loopback, with simulated adapters running in this process on addresses of their own:
// ten rows tested against ten adapters at 10 ms RPI (wall time), one adapter serving ten connections at 2 ms
// RPI (the median actual interval the scanner sees), and a watch at 1 ms RPI for 10 s (lost packets).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "adapter.h"
#include "core/editors/editors.h"
#include "core/enip/connection.h"
#include "platform/enip_net.h"

namespace konfex {
namespace {

using namespace std::chrono_literals;

// The third octet is the process id modulo 250, plus one, so it is always 1 to 250 and benchmark
// processes running at once usually land on different 127.250.x subnets. For example, pid 1003
// gives 1003 % 250 = 3, so the address is 127.250.4.host. Host 1 is the scanner and hosts 2 and up
// are adapters.
Ipv4 address(int host) {
  const int pid = static_cast<int>(::getpid());
  return {127, 250, static_cast<uint8_t>(pid % 250 + 1), static_cast<uint8_t>(host)};
}

// Simulated adapters, each on a thread of its own.
class Plant {
 public:
  // Each adapter gets its own log stream and its own thread. The thread holds a raw pointer into
  // adapters_, and that pointer stays valid because the destructor joins every thread before the
  // members are destroyed.
  explicit Plant(int adapters) {
    for (int i = 0; i < adapters; ++i) {
      logs_.push_back(std::make_unique<std::ostringstream>());
      auto a = std::make_unique<SimAdapter>(defaultAdapter(address(2 + i)), *logs_.back());
      threads_.emplace_back([this, raw = a.get()] { raw->run(stop_); });
      adapters_.push_back(std::move(a));
    }
  }
  // Every adapter's run loop watches stop_. The joins must finish before adapters_ and logs_ are
  // destroyed, because the threads still use them until they return.
  ~Plant() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }

 private:
  std::vector<std::unique_ptr<std::ostringstream>> logs_;  // one per adapter: each writes from its own thread
  // A single flag read by all adapter threads. It is declared before threads_, so it is
  // initialised before any thread starts.
  std::atomic<bool> stop_{false};
  std::vector<std::unique_ptr<SimAdapter>> adapters_;
  std::vector<std::thread> threads_;
};

// Fills row 1 of a fresh connections grid and plans it. The host's address goes in column 2 and
// timePollMs in column 7, which is the RPI the benchmarks vary.
enip::ConnectionPlan plan(int host, int timePollMs) {
  ConnectionsEditor editor;
  Grid& g = editor.grid();
  const std::string cells[] = {"Y",
                               ipv4Text(address(host)),
                               "0",
                               "32",
                               "0",
                               "32",
                               std::to_string(timePollMs),
                               "1",
                               "100",
                               "1",
                               "101",
                               "Default",
                               "Default",
                               ""};
  // Grid columns start at 1 while the array starts at 0, so column c takes cells[c - 1].
  for (int c = 1; c <= 14; ++c) g.setCell(1, c, cells[c - 1]);
  return *enip::planRow(g, 1).plan;
}

// The scanner binds host 1 on the same subnet as the adapters.
EnipRunner::Options scanner() {
  EnipRunner::Options o;
  o.localAddress = address(1);
  return o;
}

// Each iteration uses a fresh runner and starts ten Test sessions, one for each adapter host from
// 2 to 11, then allows them up to 10 s in total. The counter reports the accepted count from the
// last iteration only.
void BM_TestTenRowsAgainstTenAdapters(benchmark::State& state) {
  Plant plant(10);
  std::vector<enip::ConnectionPlan> plans;
  for (int i = 0; i < 10; ++i) plans.push_back(plan(2 + i, 10));
  int accepted = 0;
  for (auto _ : state) {
    EnipRunner runner(scanner());
    std::vector<EnipRunner::SessionId> ids;
    for (const auto& p : plans) ids.push_back(runner.start(p, enip::Mode::Test));
    if (!runner.runUntilDone(10s)) state.SkipWithError("the tests did not end");
    accepted = 0;
    // Each comparison adds 1 if the session was accepted and 0 otherwise.
    for (auto id : ids) accepted += runner.session(id)->result().outcome == enip::Outcome::Accepted;
  }
  state.counters["accepted"] = accepted;
}
BENCHMARK(BM_TestTenRowsAgainstTenAdapters)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Ten Watch sessions share the single adapter on host 2 at a 2 ms RPI. After 3 s each session's
// median interval is read. The sessions are then stopped and drained for up to 2 s, so the adapter
// is free before the next iteration.
void BM_AdapterServesTenConnectionsAt2ms(benchmark::State& state) {
  Plant plant(1);
  std::vector<double> medians;
  for (auto _ : state) {
    EnipRunner runner(scanner());
    std::vector<EnipRunner::SessionId> ids;
    for (int i = 0; i < 10; ++i) ids.push_back(runner.start(plan(2, 2), enip::Mode::Watch));
    runner.runFor(3s);
    medians.clear();
    for (auto id : ids) medians.push_back(runner.session(id)->inputs(enip::Clock::now()).medianIntervalMs);
    for (auto id : ids) runner.stop(id);
    runner.runUntilDone(2s);
  }
  std::sort(medians.begin(), medians.end());
  // With ten medians, index 5 is the upper of the two middle values.
  state.counters["median_interval_ms"] = medians[medians.size() / 2];
  // After sorting, the value farthest from 2 ms must be the first or the last. For example, with
  // front 1.7 and back 2.2, 0.3 > 0.2 picks 1.7.
  const double worst = std::abs(medians.front() - 2) > std::abs(medians.back() - 2) ? medians.front() : medians.back();
  state.counters["worst_median_ms"] = worst;  // the connection whose median lies farthest from 2 ms
}
BENCHMARK(BM_AdapterServesTenConnectionsAt2ms)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WatchAt1msFor10s(benchmark::State& state) {
  Plant plant(1);
  enip::InputStats last;
  for (auto _ : state) {
    EnipRunner runner(scanner());
    const auto id = runner.start(plan(2, 1), enip::Mode::Watch);
    runner.runFor(10s);
    last = runner.session(id)->inputs(enip::Clock::now());
    // A session that is already done at this point ended during the 10 s watch, so the benchmark
    // reports its detail text as the error.
    if (runner.session(id)->done()) state.SkipWithError(runner.session(id)->result().detail.c_str());
    runner.stop(id);
    runner.runUntilDone(2s);
  }
  state.counters["packets"] = static_cast<double>(last.packets);
  state.counters["lost"] = static_cast<double>(last.lost);
  state.counters["per_second"] = last.packetsPerSecond;
  state.counters["max_interval_ms"] = last.maxIntervalMs;
}
BENCHMARK(BM_WatchAt1msFor10s)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace konfex

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
