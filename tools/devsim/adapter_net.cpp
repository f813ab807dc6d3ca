// The simulated adapter on its sockets.
#include <map>
#include <random>

#include "adapter.h"
#include "platform/enip_net.h"

namespace konfex {

namespace {
// Poller tags: the five fixed sources take 1 to 5 and each accepted TCP client gets its own tag
// from 100 upward, so any tag the switch in step does not name belongs to a client.
constexpr uint64_t kListener = 1, kIo = 2, kExplicit = 3, kBroadcast = 4, kTimer = 5, kClientBase = 100;
// Limit on simultaneous TCP clients; step still accepts connections beyond it but lets each go at
// once.
constexpr size_t kMaxClients = 64;
}  // namespace

struct SimAdapter::Impl {
  struct ClientConn {
    TcpStream stream;
    AdapterCore::Client state;
  };
  AdapterCore core;
  std::ostream& log;
  TcpListener listener;
  Datagram io;
  Datagram explicitUdp;
  std::optional<Datagram> broadcast;
  DeadlineTimer timer;
  Poller poller;
  // Clients by poller tag; nextClient only grows, so a dropped client's tag is never handed out
  // again.
  std::map<uint64_t, ClientConn> clients;
  uint64_t nextClient = kClientBase;
  std::vector<Ipv4> broadcasts = broadcastAddresses();
  // Answers to broadcast ListIdentity requests wait a random time up to the delay the request asks for
  // (the first two bytes of its sender context, in milliseconds), so that a plant's answers spread.
  struct Delayed {
    AdapterCore::TimePoint due;
    Endpoint to;
    std::string bytes;
  };
  // Pending broadcast replies; step sends each once it is due, from explicitUdp, and keeps the
  // timer armed for the earliest one left.
  std::vector<Delayed> delayed;
  std::minstd_rand random{std::random_device{}()};

  // The listener and the two unicast datagram sockets are built outside the try below, so an error
  // from them leaves the adapter unbuilt; only the shared broadcast listener may be missing.
  Impl(AdapterConfig config, std::ostream& out)
      : core(config, &out),
        log(out),
        listener(config.address, enip::kExplicitPort),
        io(config.address, enip::kIoPort),
        explicitUdp(config.address, enip::kExplicitPort, true) {
    // Broadcast ListIdentity reaches only sockets bound to any address; several adapters share the port.
    try {
      broadcast.emplace(Ipv4{0, 0, 0, 0}, enip::kExplicitPort, true);
    } catch (const SocketError& e) {
      log << "note: broadcasts are not answered: " << e.what() << std::endl;
    }
    poller.add(listener.fd(), kListener);
    poller.add(io.fd(), kIo);
    poller.add(explicitUdp.fd(), kExplicit);
    if (broadcast) poller.add(broadcast->fd(), kBroadcast);
    // The timer joins the poller so that wait returns at the deadline armed at the end of step
    // rather than only after its full 100 ms.
    poller.add(timer.fd(), kTimer);
  }

  // The descriptor leaves the poller before erasing the entry destroys the ClientConn and its
  // stream.
  void dropClient(uint64_t tag) {
    auto it = clients.find(tag);
    if (it == clients.end()) return;
    poller.remove(it->second.stream.fd());
    clients.erase(it);
  }

  void onClient(uint64_t tag) {
    auto it = clients.find(tag);
    if (it == clients.end()) return;
    ClientConn& c = it->second;
    std::string bytes;
    // False means the peer closed; bytes may still hold its last data, which goes to the core
    // before the client is dropped below.
    const bool open = c.stream.readSome(bytes);
    if (!bytes.empty()) {
      try {
        const std::string reply = core.onTcp(c.state, bytes, AdapterCore::Clock::now());
        if (!reply.empty() && !c.stream.writeAll(reply)) return dropClient(tag);
      } catch (const enip::ProtocolError& e) {
        log << "dropped a client from " << ipv4Text(c.state.peer) << ": " << e.what() << std::endl;
        return dropClient(tag);
      }
    }
    if (!open) dropClient(tag);
  }

  void step() {
    // At most 100 ms per wait, so run checks the stop flag at least that often.
    for (const auto& ev : poller.wait(std::chrono::milliseconds(100))) {
      switch (ev.tag) {
        case kListener:
          while (auto s = listener.accept()) {
            if (clients.size() >= kMaxClients) continue;  // closes it
            const uint64_t tag = nextClient++;
            ClientConn c{std::move(*s), {}};
            c.state.peer = c.stream.peerEndpoint().address;
            poller.add(c.stream.fd(), tag);
            clients.emplace(tag, std::move(c));
          }
          break;
        case kIo:
          // At most 256 datagrams per event, so a flood on UDP 2222 cannot hold back the T > O
          // sends and the other sockets; the rest stay queued.
          for (int i = 0; i < 256; ++i) {
            auto r = io.receive();
            if (!r) break;
            core.onIoDatagram(r->bytes, r->from.address, AdapterCore::Clock::now());
          }
          break;
        case kExplicit:
          while (auto r = explicitUdp.receive()) {
            const std::string reply = core.onExplicitDatagram(r->bytes);
            if (!reply.empty()) explicitUdp.sendTo(r->from, reply);
          }
          break;
        case kBroadcast:
          for (;;) {
            Ipv4 to{};
            // receive fills `to` with the datagram's destination address, which decides below
            // whether it was a broadcast.
            auto r = broadcast->receive(&to);
            if (!r) break;
            // Unicasts to addresses without an adapter land here too: those stay unanswered.
            if (std::find(broadcasts.begin(), broadcasts.end(), to) == broadcasts.end()) continue;
            const std::string reply = core.onExplicitDatagram(r->bytes);
            if (reply.empty()) continue;
            const auto maxDelay = enip::listIdentityMaxDelay(r->bytes);
            // Uniform over 0 to maxDelay milliseconds, both ends included: a request asking for
            // 2000 ms gets its reply after any wait from 0 to 2000 ms.
            const auto wait =
                std::chrono::milliseconds(std::uniform_int_distribution<int64_t>(0, maxDelay.count())(random));
            delayed.push_back({AdapterCore::Clock::now() + wait, r->from, reply});
          }
          break;
        // The timer only wakes the poller; clearing it stops it from reporting ready again.
        case kTimer: timer.clear(); break;
        default: onClient(ev.tag); break;
      }
    }
    const auto now = AdapterCore::Clock::now();
    for (auto& out : core.due(now)) io.sendTo({out.to, enip::kIoPort}, out.bytes);
    std::optional<AdapterCore::TimePoint> next = core.nextDeadline();
    for (auto it = delayed.begin(); it != delayed.end();) {
      if (it->due <= now) {
        explicitUdp.sendTo(it->to, it->bytes);
        it = delayed.erase(it);
        continue;
      }
      // Example: core deadline in 5 ms and a delayed reply due in 40 ms arm the timer for 5 ms.
      next = next ? std::min(*next, it->due) : it->due;
      ++it;
    }
    timer.arm(next);
  }
};

SimAdapter::SimAdapter(AdapterConfig config, std::ostream& log)
    : impl_(std::make_unique<Impl>(std::move(config), log)) {}

SimAdapter::~SimAdapter() = default;

void SimAdapter::run(const std::atomic<bool>& stop) {
  while (!stop) impl_->step();
}

}  // namespace konfex
