// The EtherNet/IP sockets over POSIX (Linux: epoll and timerfd). A Windows build brings its own file.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "platform/enip_net.h"
#include "platform/sockaddr_posix.h"

namespace konfex {

namespace {

std::string systemError(int err) {
  return std::strerror(err);
}

uint32_t addressKey(const Ipv4& a) {
  return static_cast<uint32_t>(a[0]) << 24 | static_cast<uint32_t>(a[1]) << 16 | static_cast<uint32_t>(a[2]) << 8 |
         a[3];
}

// Converts to the int millisecond timeout of poll and epoll_wait: zero or negative becomes 0
// (return at once, never the -1 that blocks forever), and anything longer is capped at 2^30 ms so
// it fits an int.
int pollMs(std::chrono::milliseconds d) {
  return d.count() <= 0 ? 0 : static_cast<int>(std::min<int64_t>(d.count(), 1 << 30));
}

}  // namespace

// ---- Fd ----

Fd::~Fd() {
  // A default or moved-from Fd holds -1 and closes nothing.
  if (fd_ >= 0) ::close(fd_);
}

Fd& Fd::operator=(Fd&& o) noexcept {
  // Without this check a self-move would close the descriptor and then take back the closed
  // number.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

// ---- TcpStream ----

TcpStream TcpStream::connectTo(const Endpoint& to, const std::optional<Ipv4>& local) {
  // Non-blocking from the start, so connect returns EINPROGRESS instead of waiting; close-on-exec
  // keeps the socket out of started programs.
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) throw SocketError("cannot open a TCP socket: " + systemError(errno));
  const int on = 1;
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (local) {
    // Port 0 fixes only the local address and lets the system pick the port.
    const sockaddr_in a = toSockaddr({*local, 0});
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
      throw SocketError("cannot use the local address " + ipv4Text(*local) + ": " + systemError(errno));
    }
  }
  const sockaddr_in a = toSockaddr(to);
  // EINPROGRESS is the usual result of a non-blocking connect; the outcome shows later as
  // writability and is read with connectError.
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
    throw SocketError(systemError(errno));
  }
  return TcpStream(std::move(fd));
}

std::string TcpStream::connectError() const {
  int err = 0;
  socklen_t size = sizeof err;
  // SO_ERROR holds the pending result of the non-blocking connect; if the query itself fails, its
  // own errno is reported.
  if (::getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &err, &size) != 0) err = errno;
  return err == 0 ? std::string() : systemError(err);
}

bool TcpStream::readSome(std::string& out, std::string* error) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd_.get(), buf, sizeof buf, 0);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      // After 1 MiB (1048576 bytes) the loop stops reading; the socket stays readable under
      // level-triggered polling, so the rest comes on the next event.
      if (out.size() > 1 << 20) return true;  // let the caller digest; the rest stays readable
      continue;
    }
    // A zero-length read is the peer's orderly close.
    if (n == 0) {
      if (error) *error = "closed by the peer";
      return false;
    }
    if (errno == EINTR) continue;
    // EAGAIN means the socket is drained; the connection is still open.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    if (error) *error = systemError(errno);
    return false;
  }
}

bool TcpStream::writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE that
    // would end the process.
    const ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd_.get(), POLLOUT, 0};
      // Waits up to one second for buffer space; a timeout or poll error gives up with false. This
      // wait blocks the dispatching thread.
      if (::poll(&p, 1, 1000) <= 0) return false;
      continue;
    }
    // Reached for a zero-byte send or any other error.
    return false;
  }
  return true;
}

Endpoint TcpStream::localEndpoint() const {
  sockaddr_in a{};
  socklen_t size = sizeof a;
  ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&a), &size);
  // The result of getsockname is not checked; on failure the zeroed address is returned.
  return fromSockaddr(a);
}

Endpoint TcpStream::peerEndpoint() const {
  sockaddr_in a{};
  socklen_t size = sizeof a;
  ::getpeername(fd_.get(), reinterpret_cast<sockaddr*>(&a), &size);
  // As with localEndpoint, a failed getpeername yields the zeroed address.
  return fromSockaddr(a);
}

// ---- TcpListener ----

TcpListener::TcpListener(const Ipv4& local, uint16_t port) {
  fd_ = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd_) throw SocketError("cannot open a TCP socket: " + systemError(errno));
  const int on = 1;
  ::setsockopt(fd_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in a = toSockaddr({local, port});
  if (::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_.get(), 16) != 0) {
    throw SocketError("cannot listen on " + Endpoint{local, port}.text() + ": " + systemError(errno));
  }
}

std::optional<TcpStream> TcpListener::accept() {
  // accept4 makes the new socket non-blocking and close-on-exec in one call; the peer address is
  // not collected, and any failure, EAGAIN included, gives nullopt.
  const int fd = ::accept4(fd_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return TcpStream(Fd(fd));
}

// ---- Datagram ----

Datagram::Datagram(const Ipv4& local, uint16_t port, bool shared, bool broadcast) {
  fd_ = Fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd_) throw SocketError("cannot open a UDP socket: " + systemError(errno));
  const int on = 1;
  if (shared) ::setsockopt(fd_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (broadcast) ::setsockopt(fd_.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  ::setsockopt(fd_.get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
  const sockaddr_in a = toSockaddr({local, port});
  if (::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    throw SocketError("cannot open UDP " + Endpoint{local, port}.text() + ": " + systemError(errno));
  }
}

std::optional<Received> Datagram::receive(Ipv4* destination) {
  char buf[2048];
  for (;;) {
    sockaddr_in from{};
    iovec iov{buf, sizeof buf};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // MSG_TRUNC makes recvmsg return the datagram's full length even when it did not fit in the
    // buffer.
    const ssize_t n = ::recvmsg(fd_.get(), &msg, MSG_TRUNC);
    if (n >= 0 && destination) {
      *destination = Ipv4{};
      for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
          in_pktinfo info;
          std::memcpy(&info, CMSG_DATA(c), sizeof info);
          std::memcpy(destination->data(), &info.ipi_addr, 4);
        }
      }
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      // ECONNREFUSED here reports an ICMP unreachable for an earlier send, not this read, so the
      // loop reads on.
      if (errno == ECONNREFUSED) continue;  // a notice about an earlier datagram of ours
      return std::nullopt;
    }
    Received r;
    r.from = fromSockaddr(from);
    // A datagram longer than the buffer is kept cut short, so that the parser refuses it for its lengths.
    r.bytes.assign(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf));
    return r;
  }
}

bool Datagram::sendTo(const Endpoint& to, std::string_view bytes) {
  const sockaddr_in a = toSockaddr(to);
  // A partial send counts as failure.
  return ::sendto(fd_.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a) ==
         static_cast<ssize_t>(bytes.size());
}

Endpoint Datagram::localEndpoint() const {
  sockaddr_in a{};
  socklen_t size = sizeof a;
  ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&a), &size);
  return fromSockaddr(a);
}

// ---- DeadlineTimer ----

DeadlineTimer::DeadlineTimer() : fd_(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {
  if (!fd_) throw SocketError("cannot create a timer: " + systemError(errno));
}

void DeadlineTimer::arm(const std::optional<std::chrono::steady_clock::time_point>& at) {
  // A zeroed itimerspec disarms the timer; it_interval stays zero, so an armed timer fires once.
  itimerspec when{};
  if (at) {
    // steady_clock is CLOCK_MONOTONIC here; 0 would disarm, so the earliest deadline is 1 ns.
    const int64_t ns =
        std::max<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(at->time_since_epoch()).count(), 1);
    // For example 5,250,000,000 ns since the clock's epoch gives tv_sec 5 and tv_nsec 250,000,000;
    // TFD_TIMER_ABSTIME makes this an absolute time.
    when.it_value.tv_sec = ns / 1000000000;
    when.it_value.tv_nsec = ns % 1000000000;
  }
  ::timerfd_settime(fd_.get(), TFD_TIMER_ABSTIME, &when, nullptr);
}

void DeadlineTimer::clear() {
  uint64_t expirations;
  // Reading the 8-byte expiry count makes the descriptor unreadable again; otherwise the
  // level-triggered poller would report the timer on every wait. With nothing fired the read just
  // fails with EAGAIN.
  [[maybe_unused]] auto n = ::read(fd_.get(), &expirations, sizeof expirations);
}

std::vector<Ipv4> broadcastAddresses() {
  std::vector<Ipv4> out{{255, 255, 255, 255}, {127, 255, 255, 255}};
  ifaddrs* list = nullptr;
  // If the interface list cannot be read, only the two fixed addresses are returned.
  if (::getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // Only IPv4 interfaces flagged for broadcast contribute.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_BROADCAST)) continue;
    const auto add = [&out](const sockaddr* sa) {
      Ipv4 a;
      std::memcpy(a.data(), &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, 4);
      // The find keeps each address once, even when several interfaces share a subnet.
      if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
    };
    if (i->ifa_broadaddr) add(i->ifa_broadaddr);
    // The subnet's own broadcast too: an address set without a broadcast address still receives it.
    if (i->ifa_netmask) {
      sockaddr_in directed = *reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
      directed.sin_addr.s_addr |= ~reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr;
      add(reinterpret_cast<const sockaddr*>(&directed));
    }
  }
  ::freeifaddrs(list);
  return out;
}

// ---- Poller ----

Poller::Poller() : fd_(::epoll_create1(EPOLL_CLOEXEC)) {
  if (!fd_) throw SocketError("cannot create an event poller: " + systemError(errno));
}

void Poller::add(int fd, uint64_t tag, bool writable) {
  epoll_event ev{};
  // Readability is always watched, writability only on request; epoll's default level triggering
  // reports a ready descriptor on every wait until it is served. The epoll_ctl result is not
  // checked.
  ev.events = EPOLLIN | (writable ? EPOLLOUT : 0u);
  ev.data.u64 = tag;
  ::epoll_ctl(fd_.get(), EPOLL_CTL_ADD, fd, &ev);
}

// Used to drop the writable interest once a connect completes.
void Poller::modify(int fd, uint64_t tag, bool writable) {
  epoll_event ev{};
  ev.events = EPOLLIN | (writable ? EPOLLOUT : 0u);
  ev.data.u64 = tag;
  ::epoll_ctl(fd_.get(), EPOLL_CTL_MOD, fd, &ev);
}

void Poller::remove(int fd) {
  ::epoll_ctl(fd_.get(), EPOLL_CTL_DEL, fd, nullptr);
}

std::vector<Poller::Event> Poller::wait(std::chrono::milliseconds timeout) {
  epoll_event evs[64];
  // At most 64 events per call; any further ready descriptors stay ready and come with the next
  // call. On error n is -1 and the result is empty.
  const int n = ::epoll_wait(fd_.get(), evs, 64, pollMs(timeout));
  std::vector<Event> out;
  for (int i = 0; i < n; ++i) {
    out.push_back({evs[i].data.u64, (evs[i].events & EPOLLIN) != 0, (evs[i].events & EPOLLOUT) != 0,
                   (evs[i].events & (EPOLLERR | EPOLLHUP)) != 0});
  }
  return out;
}

// ---- EnipRunner ----

namespace {
// A tag holds the kind in its upper 32 bits and a session id or address key in the lower: TCP
// session 5 is 0x100000005. The timer's tag 0 has kind 0, which no other tag uses.
constexpr uint64_t kTimerTag = 0;
constexpr uint64_t kTcpKind = 1;
constexpr uint64_t kUdpKind = 2;
uint64_t tagOf(uint64_t kind, uint64_t value) {
  return kind << 32 | value;
}
}  // namespace

// Holds the sessions by id and the UDP sockets by local address key; each UDP socket counts the
// sessions using it and is closed when the last one lets go.
struct EnipRunner::Impl {
  struct Entry {
    std::unique_ptr<enip::ConnectionSession> session;
    TcpStream tcp;
    bool connecting = false;
    // Set only once the session's TCP connect has completed and its UDP socket was acquired.
    std::optional<uint32_t> udpKey;
    // The last phase and outcome reported, so settle notices a change only once.
    enip::Phase lastPhase = enip::Phase::Idle;
    enip::Outcome lastOutcome = enip::Outcome::Pending;
  };
  struct Udp {
    Datagram socket;
    int users = 0;
  };

  Options options;
  Poller poller;
  DeadlineTimer timer;
  std::map<SessionId, Entry> entries;
  std::map<uint32_t, Udp> udps;
  SessionId nextId = 1;
  uint32_t originatorSerial = 0;
  uint16_t connectionSerial = 0;
  uint32_t connectionId = 0;
  // Points at the runner's public member, so a callback assigned after construction is still seen.
  std::function<void(SessionId)>* onChanged = nullptr;

  explicit Impl(Options o) : options(std::move(o)) {
    poller.add(timer.fd(), kTimerTag);
    std::random_device random;
    // Random starting values; start increments the connection serial and id for each session,
    // while every session of this runner shares the originator serial.
    originatorSerial = random();
    connectionSerial = static_cast<uint16_t>(random());
    // The mask keeps bits 16 to 30: 0x12345678 becomes 0x12340000, so the ids count up from a
    // random multiple of 65536 below 2^31.
    connectionId = random() & 0x7FFF0000u;
  }

  Udp* udpFor(Entry& e) {
    if (!e.udpKey) return nullptr;
    auto it = udps.find(*e.udpKey);
    return it == udps.end() ? nullptr : &it->second;
  }

  void releaseUdp(Entry& e) {
    // The key is cleared before the lookup result is used, so a second release of the same entry
    // does nothing.
    if (!e.udpKey) return;
    auto it = udps.find(*e.udpKey);
    e.udpKey.reset();
    if (it == udps.end()) return;
    // The last user removes the socket from the poller before erasing it, and erasing closes the
    // descriptor.
    if (--it->second.users <= 0) {
      poller.remove(it->second.socket.fd());
      udps.erase(it);
    }
  }

  // UDP 2222 on our address toward the adapter, shared by the sessions that use that address.
  std::string acquireUdp(Entry& e, const Ipv4& local) {
    const uint32_t key = addressKey(local);
    auto it = udps.find(key);
    if (it == udps.end()) {
      try {
        // Bound on local:kIoPort without sharing, so a port already held by another process fails
        // here and becomes the returned message.
        Udp u{Datagram(local, enip::kIoPort), 0};
        poller.add(u.socket.fd(), tagOf(kUdpKind, key));
        it = udps.emplace(key, std::move(u)).first;
      } catch (const SocketError& err) {
        return std::string(err.what()) + " (is another scanner or test using it?)";
      }
    }
    // Counted for both a new and an existing socket; each successful acquire is matched by one
    // releaseUdp from closeTcp.
    ++it->second.users;
    e.udpKey = key;
    return {};
  }

  // The descriptor leaves the poller before it is closed, since a closed number can no longer be
  // removed. Closing TCP also releases the session's UDP share.
  void closeTcp(Entry& e) {
    if (e.tcp.isOpen()) {
      poller.remove(e.tcp.fd());
      e.tcp.close();
    }
    e.connecting = false;
    releaseUdp(e);
  }

  void perform(SessionId id, Entry& e) {
    auto& s = *e.session;
    // Carrying out an action can make the session queue more (a failed connect reports back and
    // may ask again), so actions are drained in rounds; sixteen rounds bound the loop.
    for (int round = 0; round < 16; ++round) {
      auto actions = s.takeActions();
      if (actions.empty()) break;
      const auto now = enip::Clock::now();
      for (auto& a : actions) {
        using K = enip::ConnectionSession::Action::Kind;
        switch (a.kind) {
          case K::Connect:
            try {
              e.tcp = TcpStream::connectTo({s.plan().address, enip::kExplicitPort}, options.localAddress);
              e.connecting = true;
              // Registered for writability, the sign that the connect has finished one way or the
              // other.
              poller.add(e.tcp.fd(), tagOf(kTcpKind, static_cast<uint64_t>(id)), true);
            } catch (const SocketError& err) {
              s.connectFailed("no answer on TCP 44818: " + std::string(err.what()), now);
            }
            break;
          case K::SendTcp:
            // A missing socket or a failed write is reported to the session as a closed
            // connection.
            if (!e.tcp.isOpen() || !e.tcp.writeAll(a.bytes)) {
              closeTcp(e);
              s.tcpClosed(now);
            }
            break;
          case K::SendUdp:
            // Without a UDP socket for the entry the datagram is dropped; the send result is not
            // checked.
            if (Udp* u = udpFor(e)) u->socket.sendTo({s.plan().address, enip::kIoPort}, a.bytes);
            break;
          case K::CloseTcp: closeTcp(e); break;
        }
      }
    }
    // A finished session gives back its TCP socket and UDP share at once.
    if (s.done()) closeTcp(e);
  }

  void onTcp(SessionId id, const Poller::Event& ev) {
    auto it = entries.find(id);
    if (it == entries.end()) return;
    Entry& e = it->second;
    auto& s = *e.session;
    const auto now = enip::Clock::now();
    if (e.connecting) {
      // While connecting, only writability or an error means the connect is over; other events are
      // ignored.
      if (!ev.writable && !ev.error) return;
      const std::string err = e.tcp.connectError();
      if (!err.empty()) {
        closeTcp(e);
        s.connectFailed("no answer on TCP 44818: " + err, now);
        return;
      }
      e.connecting = false;
      // The connected socket is always writable, so under level triggering keeping EPOLLOUT would
      // wake the poller on every wait.
      poller.modify(e.tcp.fd(), tagOf(kTcpKind, static_cast<uint64_t>(id)), false);
      // UDP is bound on the local address TCP ended up with, which is options.localAddress when
      // that was bound, else the system's choice toward this adapter.
      const std::string udpProblem = acquireUdp(e, e.tcp.localEndpoint().address);
      if (!udpProblem.empty()) {
        closeTcp(e);
        s.connectFailed(udpProblem, now);
        return;
      }
      s.connected(now);
      return;
    }
    std::string bytes;
    std::string why;
    const bool open = e.tcp.readSome(bytes, &why);
    // Received bytes go to the session before any close is reported, so a last message sent just
    // before closing is still handled.
    if (!bytes.empty()) s.tcpReceived(bytes, now);
    // A close after the session is done is expected and not reported.
    if (!open && !s.done()) {
      closeTcp(e);
      s.tcpClosed(now);
    }
  }

  void onUdp(uint32_t key) {
    auto it = udps.find(key);
    if (it == udps.end()) return;
    // At most 256 datagrams per dispatch, so one busy socket cannot hold the loop; the rest stays
    // readable for the next dispatch.
    for (int i = 0; i < 256; ++i) {
      auto r = it->second.socket.receive();
      if (!r) break;
      // Route by the connection id in the sequenced address item; anything unreadable is dropped.
      if (r->bytes.size() < 10) continue;
      const auto* b = reinterpret_cast<const uint8_t*>(r->bytes.data());
      // Bytes 2 and 3, little-endian, must hold the sequenced address item type.
      if ((b[2] | b[3] << 8) != enip::item::kSequencedAddress || r->bytes.size() < 10) continue;
      // Bytes 6 to 9 are read little-endian: 01 00 34 12 gives 0x12340001.
      const uint32_t id = static_cast<uint32_t>(b[6] | b[7] << 8 | b[8] << 16) | static_cast<uint32_t>(b[9]) << 24;
      const auto now = enip::Clock::now();
      for (auto& [sid, e] : entries) {
        // Delivered to the first session on this socket with that connection id; a datagram
        // matching none is dropped.
        if (e.udpKey == key && e.session->toConnectionId() == id) {
          e.session->udpReceived(r->bytes, r->from.address, now);
          break;
        }
      }
    }
  }

  void armTimer() {
    std::optional<enip::TimePoint> next;
    for (auto& [id, e] : entries) {
      // The earliest deadline over all sessions; with none the optional stays empty and arm
      // disarms the timer.
      if (auto d = e.session->nextDeadline()) next = next ? std::min(*next, *d) : *d;
    }
    timer.arm(next);
  }

  void dispatch() {
    // A zero timeout only collects what is ready now, so dispatch never blocks.
    for (const auto& ev : poller.wait(std::chrono::milliseconds(0))) {
      const uint64_t kind = ev.tag >> 32;
      // The timer is tested by its full tag before the kind, since its tag also has kind 0.
      if (ev.tag == kTimerTag) {
        timer.clear();
      } else if (kind == kTcpKind) {
        onTcp(static_cast<SessionId>(ev.tag & 0xFFFFFFFFu), ev);
      } else if (kind == kUdpKind) {
        onUdp(static_cast<uint32_t>(ev.tag & 0xFFFFFFFFu));
      }
    }
    const auto now = enip::Clock::now();
    for (auto& [id, e] : entries) {
      // Deadlines are checked on every dispatch, not only when the timer event arrives, so a
      // deadline reached while handling sockets is ticked here too.
      if (auto d = e.session->nextDeadline(); d && *d <= now) e.session->tick(now);
    }
    settle();
  }

  // Carries out what the sessions asked for and reports the changes.
  void settle() {
    std::vector<SessionId> changed;
    for (auto& [id, e] : entries) {
      perform(id, e);
      // Only a new phase or outcome counts as a change, not every packet handled.
      if (e.session->phase() != e.lastPhase || e.session->result().outcome != e.lastOutcome) {
        e.lastPhase = e.session->phase();
        e.lastOutcome = e.session->result().outcome;
        changed.push_back(id);
      }
    }
    // Rearmed after the actions, since they can move the sessions' deadlines.
    armTimer();
    if (onChanged && *onChanged) {
      // The callbacks run after the loop over entries has ended and the timer is armed.
      for (SessionId id : changed) (*onChanged)(id);
    }
  }
};

EnipRunner::EnipRunner() : EnipRunner(Options{}) {}

EnipRunner::EnipRunner(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
  // Copying is deleted and no move is declared, so this address stays valid for the runner's whole
  // life.
  impl_->onChanged = &onChanged;
}

EnipRunner::~EnipRunner() {
  // Leave no adapter holding a connection: close what is open, without waiting for replies.
  if (impl_) {
    // Cancelling queues each session's closing actions and perform sends them; no dispatch
    // follows, so no reply is awaited.
    for (auto& [id, e] : impl_->entries) e.session->cancel(enip::Clock::now());
    for (auto& [id, e] : impl_->entries) impl_->perform(id, e);
  }
}

int EnipRunner::fd() const {
  return impl_->poller.fd();
}

void EnipRunner::dispatch() {
  impl_->dispatch();
}

bool EnipRunner::runUntilDone(std::chrono::milliseconds limit) {
  const auto end = enip::Clock::now() + limit;
  // With no sessions this returns true at once.
  while (!allDone()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - enip::Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd(), POLLIN, 0};
    ::poll(&p, 1, pollMs(left + std::chrono::milliseconds(1)));
    dispatch();
  }
  return true;
}

void EnipRunner::runFor(std::chrono::milliseconds duration) {
  const auto end = enip::Clock::now() + duration;
  // Unlike runUntilDone, this keeps dispatching for the whole duration even after every session is
  // done.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - enip::Clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd(), POLLIN, 0};
    ::poll(&p, 1, pollMs(left));
    dispatch();
  }
}

EnipRunner::SessionId EnipRunner::start(const enip::ConnectionPlan& plan, enip::Mode mode) {
  enip::SessionOptions o = impl_->options.session;
  o.originatorSerial = impl_->originatorSerial;
  // The 16-bit connection serial wraps after 65535 opens; the connection id grows by one per
  // session.
  o.connectionSerial = ++impl_->connectionSerial;
  o.toConnectionId = ++impl_->connectionId;
  const SessionId id = impl_->nextId++;
  Impl::Entry e;
  e.session = std::make_unique<enip::ConnectionSession>(plan, mode, o);
  // The session starts before it is stored, and settle then carries out its first actions (the
  // Connect) before start returns.
  e.session->start(enip::Clock::now());
  impl_->entries.emplace(id, std::move(e));
  impl_->settle();
  // Ids count up from 1 and are never reused, even after forget.
  return id;
}

void EnipRunner::cancel(SessionId id) {
  if (auto it = impl_->entries.find(id); it != impl_->entries.end()) {
    it->second.session->cancel(enip::Clock::now());
    impl_->settle();
  }
}

void EnipRunner::cancelAll() {
  for (auto& [id, e] : impl_->entries) e.session->cancel(enip::Clock::now());
  impl_->settle();
}

void EnipRunner::stop(SessionId id) {
  if (auto it = impl_->entries.find(id); it != impl_->entries.end()) {
    it->second.session->stop(enip::Clock::now());
    impl_->settle();
  }
}

const enip::ConnectionSession* EnipRunner::session(SessionId id) const {
  auto it = impl_->entries.find(id);
  return it == impl_->entries.end() ? nullptr : it->second.session.get();
}

std::vector<EnipRunner::SessionId> EnipRunner::sessionIds() const {
  std::vector<SessionId> ids;
  for (const auto& [id, e] : impl_->entries) ids.push_back(id);
  return ids;
}

// True for an empty runner.
bool EnipRunner::allDone() const {
  return std::all_of(impl_->entries.begin(), impl_->entries.end(),
                     [](const auto& kv) { return kv.second.session->done(); });
}

void EnipRunner::forget(SessionId id) {
  auto it = impl_->entries.find(id);
  // Unknown or still running sessions are left alone.
  if (it == impl_->entries.end() || !it->second.session->done()) return;
  impl_->closeTcp(it->second);
  impl_->entries.erase(it);
}

// ---- ListIdentity ----

std::vector<IdentityReply> listIdentity(const Ipv4& to, std::chrono::milliseconds wait,
                                        const std::optional<Ipv4>& local, bool broadcast) {
  // Port 0 lets the system pick the port; without `local` the socket is bound on every address.
  Datagram socket(local.value_or(Ipv4{0, 0, 0, 0}), 0, false, broadcast);
  std::random_device random;
  // A random 64-bit sender context from two 32-bit draws; only replies that carry it back are
  // kept.
  uint64_t context = static_cast<uint64_t>(random()) << 32 | random();
  // The first two context bytes are the longest delay a device may take before it answers a broadcast (0
  // means two seconds): half the wait, so that the answers come in time.
  if (broadcast)
    context = (context & ~uint64_t{0xFFFF}) | std::clamp<uint64_t>(static_cast<uint64_t>(wait.count()) / 2, 1, 0xFFFF);
  if (!socket.sendTo({to, enip::kExplicitPort}, enip::buildListIdentityRequest(context))) {
    // errno still holds the failed sendto's error, as nothing in between changes it.
    throw SocketError("cannot send ListIdentity to " + ipv4Text(to) + ": " + systemError(errno));
  }
  std::vector<IdentityReply> replies;
  const auto end = enip::Clock::now() + wait;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - enip::Clock::now());
    if (left.count() <= 0) break;
    pollfd p{socket.fd(), POLLIN, 0};
    // On a timeout or interrupted poll the loop recomputes the time left and stops once it is
    // gone.
    if (::poll(&p, 1, pollMs(left)) <= 0) continue;
    // Drains every waiting datagram before polling again.
    while (auto r = socket.receive()) {
      if (!broadcast && r->from.address != to) continue;  // only the address asked may answer
      IdentityReply reply;
      reply.from = r->from;
      try {
        const auto m = enip::parseMessage(r->bytes);
        // A reply with another context is skipped without being recorded.
        if (m.header.context != context) continue;  // an answer to someone else's question
        reply.identity = enip::parseListIdentityReply(r->bytes);
      } catch (const enip::ProtocolError& e) {
        // A reply that cannot be parsed is still returned, with the reason and no identity.
        reply.error = e.what();
      }
      replies.push_back(std::move(reply));
      // A unicast ends with its first accepted reply; a broadcast collects until the wait is over.
      if (!broadcast) return replies;
    }
  }
  return replies;
}

}  // namespace konfex
