// The EtherNet/IP runner and sockets with a simulated adapter in this process: broadcast ListIdentity (in a
// network namespace of the test's own), cancelling an open connection, and a UDP 2222 that is taken.
#include <unistd.h>

#include <atomic>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "adapter.h"
#include "core/editors/editors.h"
#include "core/enip/connection.h"
#include "network_namespace.h"
#include "platform/enip_net.h"

namespace konfex {
namespace {

using namespace std::chrono_literals;

Ipv4 address(int host) {
  const int pid = static_cast<int>(::getpid());
  return {127, static_cast<uint8_t>(214 + pid % 30), static_cast<uint8_t>((pid / 30) % 250 + 1),
          static_cast<uint8_t>(host)};
}

// A simulated adapter on a thread; its log is read once it has stopped.
class RunningAdapter {
 public:
  // The adapter and its thread start in the initializer list; this relies on log_ and stop_ being
  // declared above them, so both exist before the thread runs.
  explicit RunningAdapter(const Ipv4& at)
      : adapter_(defaultAdapter(at), log_), thread_([this] { adapter_.run(stop_); }) {}
  ~RunningAdapter() { stopNow(); }
  std::string stopNow() {
    // exchange lets only the first call join, so a stopNow followed by the destructor joins once;
    // the log is read after the join, when the thread no longer writes to it.
    if (!stop_.exchange(true)) thread_.join();
    return log_.str();
  }

 private:
  std::ostringstream log_;
  std::atomic<bool> stop_{false};
  SimAdapter adapter_;
  std::thread thread_;
};

// Fills the 14 cells of row 1 of a connections editor, the first "Y" and the second the adapter's
// address, and returns the plan made from that row.
enip::ConnectionPlan plan(const Ipv4& adapter) {
  ConnectionsEditor editor;
  Grid& g = editor.grid();
  const std::string cells[] = {"Y",   ipv4Text(adapter), "0",       "32", "0", "32", "10", "1", "100", "1",
                               "101", "Default",         "Default", ""};
  for (int c = 1; c <= 14; ++c) g.setCell(1, c, cells[c - 1]);
  return *enip::planRow(g, 1).plan;
}

TEST(EnipNet, BroadcastListIdentityFindsTheAdaptersOfTheNetwork) {
  const test::NamespaceRun run = test::inOwnNetwork([]() -> std::string {
    RunningAdapter a({127, 0, 0, 2});
    RunningAdapter b({127, 0, 0, 3});
    const auto replies = listIdentity({127, 255, 255, 255}, 500ms, Ipv4{127, 0, 0, 1}, true);
    std::set<std::string> from;
    for (const auto& r : replies) {
      if (!r.identity) return "unreadable reply: " + r.error;
      from.insert(r.from.text() + " " + ipv4Text(r.identity->socketAddress));
    }
    // Each adapter answers from port 44818 and reports its own address as the identity's socket
    // address.
    const std::set<std::string> expected{"127.0.0.2:44818 127.0.0.2", "127.0.0.3:44818 127.0.0.3"};
    if (from != expected) return "replies from " + std::to_string(from.size()) + " adapters";
    // A unicast to an address without an adapter stays unanswered, although the others listen for broadcasts.
    if (!listIdentity({127, 0, 0, 4}, 300ms, Ipv4{127, 0, 0, 1}).empty()) return "127.0.0.4 answered";
    return {};
  });
  // Without a namespace of its own the test cannot run and is skipped, with the reason as the
  // message.
  if (!run.made) GTEST_SKIP() << run.message;
  EXPECT_EQ(run.message, "");
}

TEST(EnipNet, AHostThatDropsTheConnectionIsNoAnswerAfterTwoSeconds) {
  const test::NamespaceRun run = test::inOwnNetwork([]() -> std::string {
    // Packets to 10.77.0.0/16 go into the loopback, where nothing takes them: a silent host.
    if (!test::routeIntoLoopback("10.77.0.0", "255.255.0.0")) return "no route into the loopback";
    EnipRunner runner;
    const auto started = enip::Clock::now();
    const auto id = runner.start(plan({10, 77, 0, 1}), enip::Mode::Test);
    if (!runner.runUntilDone(5s)) return "did not end";
    const auto took = enip::Clock::now() - started;
    const auto& r = runner.session(id)->result();
    // The host never answers, so the result must be NoAnswer after the 2000 ms limit, and the
    // whole run must take between 1.9 and 3 seconds.
    if (r.outcome != enip::Outcome::NoAnswer) return "result: " + r.detail;
    if (r.detail.find("within 2000 ms") == std::string::npos) return "detail: " + r.detail;
    if (took < 1900ms || took > 3s) return "took " + std::to_string(took.count() / 1000000) + " ms";
    return {};
  });
  if (!run.made) GTEST_SKIP() << run.message;
  EXPECT_EQ(run.message, "");
}

TEST(EnipNet, CancellingAWatchClosesTheConnectionAtTheAdapter) {
  RunningAdapter adapter(address(2));
  EnipRunner::Options o;
  o.localAddress = address(1);
  EnipRunner runner(o);
  std::vector<EnipRunner::SessionId> changed;
  runner.onChanged = [&](EnipRunner::SessionId id) { changed.push_back(id); };
  const auto id = runner.start(plan(address(2)), enip::Mode::Watch);
  const auto until = enip::Clock::now() + 5s;
  while (enip::Clock::now() < until && runner.session(id)->inputs(enip::Clock::now()).packets < 3) runner.runFor(20ms);
  ASSERT_EQ(runner.session(id)->phase(), enip::Phase::Open) << runner.session(id)->result().detail;
  runner.cancel(id);
  // cancel ends the session at once: no further run is needed for allDone or for the Cancelled
  // outcome.
  EXPECT_TRUE(runner.allDone());
  EXPECT_EQ(runner.session(id)->result().outcome, enip::Outcome::Cancelled);
  EXPECT_FALSE(changed.empty());
  runner.forget(id);
  EXPECT_EQ(runner.session(id), nullptr);
  // Gives the adapter time to take the close before it is stopped and its log is read.
  std::this_thread::sleep_for(100ms);
  EXPECT_NE(adapter.stopNow().find("closed serial"), std::string::npos);
}

TEST(EnipNet, ATakenUdp2222IsReportedNotIgnored) {
  RunningAdapter adapter(address(2));
  // Holding a socket on the local address and the I/O port first leaves the runner unable to open
  // it; the session then ends as NoAnswer with a detail that names port 2222.
  Datagram taken(address(1), enip::kIoPort);
  EnipRunner::Options o;
  o.localAddress = address(1);
  EnipRunner runner(o);
  const auto id = runner.start(plan(address(2)), enip::Mode::Test);
  ASSERT_TRUE(runner.runUntilDone(5s));
  const auto& r = runner.session(id)->result();
  EXPECT_EQ(r.outcome, enip::Outcome::NoAnswer);
  EXPECT_NE(r.detail.find("2222"), std::string::npos) << r.detail;
}

}  // namespace
}  // namespace konfex
