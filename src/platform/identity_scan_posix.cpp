#include "platform/identity_scan.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/enip_net.h"

namespace konfex {

struct IdentityScan::Impl {
  ScanOptions options;
  Datagram socket;
  std::string request;
  Clock::time_point start = Clock::now();
  Clock::time_point finish;
  std::vector<Ipv4> targets;  // the range's addresses, then the listed ones
  size_t sent = 0;            // of the targets
  BrowseResults results;

  explicit Impl(const ScanOptions& o)
      : options(o),
        socket(Ipv4{0, 0, 0, 0}, 0, false, o.broadcastOn.has_value()),
        request(buildBrowseRequest(o.responseDelay)) {
    // Room for a few hundred answers arriving close together (one per adapter of a full subnet).
    const int bytes = 1 << 20;
    ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    for (uint32_t i = 0; o.range && i < o.range->count; ++i) targets.push_back(o.range->at(i));
    targets.insert(targets.end(), o.addresses.begin(), o.addresses.end());
    const auto sending = std::chrono::duration_cast<Clock::duration>(o.pace * targets.size());
    // The last paced request still gets the answer delay and a little more.
    finish = start + std::max<Clock::duration>(o.listen, sending + o.responseDelay + std::chrono::milliseconds(300));
    if (o.broadcastOn) {
      // The subnet's own broadcast address: the system sends it out of the interface that holds the subnet
      // only, so the other networks of this PC are not asked.
      const Ipv4 to = subnetBroadcast(o.broadcastOn->address, o.broadcastOn->prefix);
      if (!socket.sendTo({to, enip::kExplicitPort}, request))
        throw SocketError("cannot send to " + ipv4Text(to) + " on " + o.broadcastOn->name + ": " +
                          std::strerror(errno));
    }
  }

  Clock::time_point due(size_t i) const {
    return start + std::chrono::duration_cast<Clock::duration>(options.pace * static_cast<int64_t>(i));
  }
};

IdentityScan::IdentityScan(const ScanOptions& options) : impl_(std::make_unique<Impl>(options)) {}
IdentityScan::~IdentityScan() = default;

int IdentityScan::fd() const {
  return impl_->socket.fd();
}

std::vector<BrowseAnswer> IdentityScan::step() {
  Impl& m = *impl_;
  const auto now = Clock::now();
  while (m.sent < m.targets.size() && m.due(m.sent) <= now) {
    m.socket.sendTo({m.targets[m.sent], enip::kExplicitPort}, m.request);  // unreachable: no answer
    ++m.sent;
  }
  std::vector<BrowseAnswer> changed;
  // Bounded, so a flood cannot hold the caller's loop.
  for (int i = 0; i < 512; ++i) {
    auto r = m.socket.receive();
    if (!r) break;
    if (r->kind != Received::Kind::Datagram) continue;
    // A copy now: a later answer of this step may move this one in the list.
    if (const auto at = m.results.take(r->from.address, r->bytes)) changed.push_back(m.results.answers()[*at]);
  }
  return changed;
}

std::optional<IdentityScan::Clock::time_point> IdentityScan::nextDue() const {
  const Impl& m = *impl_;
  if (m.sent >= m.targets.size()) return std::nullopt;
  return m.due(m.sent);
}

bool IdentityScan::done() const {
  return Clock::now() >= impl_->finish;
}

IdentityScan::Clock::time_point IdentityScan::end() const {
  return impl_->finish;
}

const BrowseResults& IdentityScan::results() const {
  return impl_->results;
}

void IdentityScan::run() {
  while (!done()) {
    step();
    const auto now = Clock::now();
    auto until = impl_->finish;
    if (const auto next = nextDue()) until = std::min(until, *next);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    pollfd p{fd(), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(std::clamp<int64_t>(wait, 0, 1000)));
  }
  step();
}

}  // namespace konfex
