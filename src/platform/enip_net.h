// EtherNet/IP sockets: non-blocking TCP and UDP over the POSIX calls, an event poller, and the runner that
// drives core's ConnectionSession state machines over them.
//
// The runner never blocks. Its fd() is one descriptor (an epoll set holding every socket and a timer for
// the sessions' next deadline) that becomes readable whenever dispatch() has work, so it fits any loop:
//   - a poll loop (konfex-cli, tests):     runner.runUntilDone(limit) or poll(runner.fd()) + dispatch()
//   - Qt's event loop (the windows):       QSocketNotifier(runner.fd(), Read) -> runner.dispatch()
// Everything runs on the thread that calls dispatch(); the runner has no threads and no locks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/enip/encapsulation.h"
#include "core/enip/session.h"
#include "platform/udp.h"  // Endpoint, SocketError

namespace konfex {

// ---- Plain sockets (the simulated adapter uses them too) ----

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

class TcpStream {
 public:
  TcpStream() = default;
  explicit TcpStream(Fd fd) : fd_(std::move(fd)) {}
  // Starts a non-blocking connect (from `local` when given); completion shows as writable.
  static TcpStream connectTo(const Endpoint& to, const std::optional<Ipv4>& local);
  // After writable: empty when connected, else the system's reason ("Connection refused").
  std::string connectError() const;
  // Appends what is readable to `out`; false once the peer closed or the connection failed.
  bool readSome(std::string& out, std::string* error = nullptr);
  // Writes all bytes (small messages; waits briefly when the kernel buffer is full). False on failure.
  bool writeAll(std::string_view bytes);
  Endpoint localEndpoint() const;
  Endpoint peerEndpoint() const;
  int fd() const { return fd_.get(); }
  void close() { fd_ = Fd(); }
  bool isOpen() const { return static_cast<bool>(fd_); }

 private:
  Fd fd_;
};

class TcpListener {
 public:
  TcpListener() = default;
  // Listens on local:port; throws SocketError.
  TcpListener(const Ipv4& local, uint16_t port);
  std::optional<TcpStream> accept();
  int fd() const { return fd_.get(); }

 private:
  Fd fd_;
};

class Datagram {
 public:
  Datagram() = default;
  // Binds local:port; `shared` lets several processes bind the same port (broadcast listeners);
  // `broadcast` allows sending to broadcast addresses. Throws SocketError.
  Datagram(const Ipv4& local, uint16_t port, bool shared = false, bool broadcast = false);
  // Non-blocking; nullopt when nothing is waiting. Unreachable notices are dropped. `destination`, when
  // given, receives the address the datagram was sent to (a broadcast address, or ours).
  std::optional<Received> receive(Ipv4* destination = nullptr);
  bool sendTo(const Endpoint& to, std::string_view bytes);
  int fd() const { return fd_.get(); }
  Endpoint localEndpoint() const;

 private:
  Fd fd_;
};

// A timer descriptor that becomes readable at a deadline of the steady clock.
class DeadlineTimer {
 public:
  DeadlineTimer();
  // Nullopt disarms.
  void arm(const std::optional<std::chrono::steady_clock::time_point>& at);
  void clear();  // after it fired
  int fd() const { return fd_.get(); }

 private:
  Fd fd_;
};

// The broadcast addresses of this machine's interfaces, plus 255.255.255.255 and 127.255.255.255.
std::vector<Ipv4> broadcastAddresses();

// Readiness of many descriptors (epoll); each registered with a caller's tag.
class Poller {
 public:
  Poller();
  void add(int fd, uint64_t tag, bool writable = false);
  void modify(int fd, uint64_t tag, bool writable);
  void remove(int fd);
  struct Event {
    uint64_t tag;
    bool readable;
    bool writable;
    bool error;
  };
  // Waits at most `timeout` (0: not at all).
  std::vector<Event> wait(std::chrono::milliseconds timeout);
  int fd() const { return fd_.get(); }

 private:
  Fd fd_;
};

// ---- The runner ----

class EnipRunner {
 public:
  using SessionId = int;
  struct Options {
    // Our address toward the adapters: TCP connects from it and UDP 2222 is bound on it. Empty: the
    // address the system picks toward each adapter (TCP's local address), one UDP 2222 socket per address.
    std::optional<Ipv4> localAddress;
    enip::SessionOptions session;  // the identifiers in it are replaced per open
  };

  EnipRunner();
  explicit EnipRunner(Options options);
  ~EnipRunner();
  EnipRunner(const EnipRunner&) = delete;
  EnipRunner& operator=(const EnipRunner&) = delete;

  // Readable whenever dispatch() has something to do.
  int fd() const;
  // Handles everything ready now (sockets, deadlines); never blocks.
  void dispatch();
  // Dispatches until every session is done or `limit` has passed; true when all are done.
  bool runUntilDone(std::chrono::milliseconds limit);
  // Dispatches for `duration` (a watch on the command line).
  void runFor(std::chrono::milliseconds duration);

  SessionId start(const enip::ConnectionPlan& plan, enip::Mode mode);
  void cancel(SessionId id);
  void cancelAll();
  void stop(SessionId id);  // watch: Forward_Close, then Stopped
  // Nullptr for an unknown id.
  const enip::ConnectionSession* session(SessionId id) const;
  std::vector<SessionId> sessionIds() const;
  bool allDone() const;
  // Drops a finished session (its result is no longer needed).
  void forget(SessionId id);

  // Called on the dispatching thread after a session's phase or result changed (not for every packet).
  std::function<void(SessionId)> onChanged;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// ---- ListIdentity ----
struct IdentityReply {
  Endpoint from;
  std::optional<enip::Identity> identity;
  std::string error;  // why the reply could not be read
};
// Sends ListIdentity to `to` (UDP 44818; a broadcast address when `broadcast`) from `local` and collects the
// replies: the first one for a unicast, all that arrive within `wait` for a broadcast. Throws SocketError
// when the request cannot be sent.
std::vector<IdentityReply> listIdentity(const Ipv4& to, std::chrono::milliseconds wait,
                                        const std::optional<Ipv4>& local = {}, bool broadcast = false);

}  // namespace konfex
