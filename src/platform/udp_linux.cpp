/*
 * Wraps a non-blocking IPv4 UDP socket on Linux, bound to a chosen address and port, with ICMP
 * errors queued on the socket. receive() reads the data queue and the error queue in turn and
 * returns a datagram, a port-unreachable notice naming the peer, or nothing once its timeout
 * passes. sendTo() retries until the whole datagram is accepted or a hard error throws. waitAny()
 * polls several sockets and gives the index of the first one that is ready. Moving a socket
 * transfers its descriptor and leaves -1 behind.
 */
#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/sockaddr_posix.h"
#include "platform/udp.h"

namespace konfex {

namespace {

int pollTimeout(std::chrono::milliseconds timeout) {
  // Zero and negative become 0, so poll returns at once; large values are capped at 2^30 ms so the
  // cast to int cannot overflow, while 5000 ms stays 5000.
  return timeout.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(timeout.count(), 1 << 30));
}

}  // namespace

std::string Endpoint::text() const {
  return ipv4Text(address) + ":" + std::to_string(port);
}

UdpSocket::UdpSocket(const Ipv4& local, uint16_t port) {
  // Non-blocking, so recvfrom and sendto return EAGAIN instead of waiting; close-on-exec keeps the
  // descriptor out of spawned programs.
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) throw SocketError(std::string("cannot open a UDP socket: ") + std::strerror(errno));
  // ICMP errors about our datagrams (port unreachable) are queued on the socket instead of being lost.
  const int on = 1;
  ::setsockopt(fd_, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
  const sockaddr_in a = toSockaddr({local, port});
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    // errno is saved before close can overwrite it.
    const std::string reason = std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
    throw SocketError("cannot listen on " + Endpoint{local, port}.text() + ": " + reason);
  }
  // With port 0 the system picks a port, and reading the bound name back gives the real one.
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &size);
  port_ = ntohs(bound.sin_port);
}

UdpSocket::~UdpSocket() {
  if (fd_ >= 0) ::close(fd_);
}

UdpSocket::UdpSocket(UdpSocket&& other) noexcept : fd_(other.fd_), port_(other.port_) {
  // Leaves -1, so the moved-from socket's destructor closes nothing.
  other.fd_ = -1;
}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    port_ = other.port_;
    other.fd_ = -1;
  }
  return *this;
}

void UdpSocket::sendTo(const Endpoint& to, std::string_view bytes) {
  const sockaddr_in a = toSockaddr(to);
  for (;;) {
    const ssize_t n = ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    // A send that takes only part of the bytes falls through to the throw below with EMSGSIZE.
    if (n == static_cast<ssize_t>(bytes.size())) return;
    if (n < 0 && errno == EINTR) continue;
    // A queued error of an earlier datagram is reported here once; it is not this datagram's failure.
    if (n < 0 && (errno == ECONNREFUSED || errno == EHOSTUNREACH || errno == ENETUNREACH)) continue;
    // A full send buffer waits up to 100 ms for room, then tries the same datagram again.
    if (n < 0 && (errno == EAGAIN || errno == ENOBUFS)) {
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    throw SocketError("cannot send to " + to.text() + ": " + std::strerror(n < 0 ? errno : EMSGSIZE));
  }
}

std::optional<Received> UdpSocket::takeError() {
  char data[512];
  char control[512];
  sockaddr_in offender{};
  iovec io{data, sizeof data};
  msghdr msg{};
  msg.msg_name = &offender;
  msg.msg_namelen = sizeof offender;
  msg.msg_iov = &io;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  // MSG_DONTWAIT makes an empty error queue return nullopt at once.
  if (::recvmsg(fd_, &msg, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) return std::nullopt;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR) continue;
    sock_extended_err err{};
    std::memcpy(&err, CMSG_DATA(c), sizeof err);
    // Only "port unreachable" tells that nobody listens there; other notices change nothing.
    if (err.ee_origin == SO_EE_ORIGIN_ICMP && err.ee_type == 3 && err.ee_code == 3)
      return Received{Received::Kind::Unreachable, fromSockaddr(offender), {}};
  }
  return Received{Received::Kind::Unreachable, {}, {}};  // consumed; port 0 marks "not for anyone"
}

std::optional<Received> UdpSocket::receive(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<char> buffer(65536);
  for (;;) {
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
    // The 65536-byte buffer holds any UDP payload, so a datagram is not cut short.
    if (n >= 0) return Received{Received::Kind::Datagram, fromSockaddr(from), std::string(buffer.data(), size_t(n))};
    if (errno == EINTR) continue;
    // Any other error means a notice sits in the error queue; a notice without a peer is dropped
    // and reading resumes.
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      // An error notice is waiting in the queue.
      if (std::optional<Received> e = takeError(); e && e->from.port != 0) return e;
      continue;
    }
    // Even with no data waiting, an ICMP notice may be queued, so it is checked before sleeping.
    if (std::optional<Received> e = takeError()) {
      if (e->from.port != 0) return e;
      continue;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A zero timeout still makes one pass over both queues before returning nothing.
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    ::poll(&p, 1, pollTimeout(left));
  }
}

// Returns the index of the first socket with any event, including errors or hang-ups, or -1 on
// timeout or failure; EINTR restarts the wait with the full timeout.
int waitAny(std::span<UdpSocket* const> sockets, std::chrono::milliseconds timeout) {
  std::vector<pollfd> fds;
  for (UdpSocket* s : sockets) fds.push_back({s->fd_, POLLIN, 0});
  for (;;) {
    const int r = ::poll(fds.data(), fds.size(), pollTimeout(timeout));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return -1;
    for (size_t i = 0; i < fds.size(); ++i)
      if (fds[i].revents != 0) return static_cast<int>(i);
    return -1;
  }
}

}  // namespace konfex
