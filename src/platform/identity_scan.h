// A browse on the network: ListIdentity to the chosen interface's subnet broadcast and, paced, to each
// address of a typed range; the answers are collected for a listening time. It never blocks: fd() becomes
// readable when answers wait, and nextDue() says when step() must run to send the next paced request, so
// it fits a poll loop (konfex-cli) and Qt's event loop (the Browse window) alike.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "core/enip/browse.h"
#include "platform/net_interfaces.h"

namespace konfex {

struct ScanOptions {
  // The interface to broadcast on; without one nothing is broadcast (a typed range only).
  std::optional<NetInterface> broadcastOn;
  std::optional<AddressRange> range;
  // Asked one by one after the range (the adapters of a connection test).
  std::vector<Ipv4> addresses;
  std::chrono::milliseconds listen{2000};
  // Asked of every adapter: answer within a random delay up to this, so the answers spread.
  std::chrono::milliseconds responseDelay{500};
  // Between two requests of the range.
  std::chrono::microseconds pace{1000};
};

class IdentityScan {
 public:
  using Clock = std::chrono::steady_clock;
  // Opens the socket and sends the broadcast; throws SocketError.
  explicit IdentityScan(const ScanOptions& options);
  ~IdentityScan();
  IdentityScan(const IdentityScan&) = delete;
  IdentityScan& operator=(const IdentityScan&) = delete;

  int fd() const;
  // Sends the range requests that are due and reads every answer waiting. Returns the answers added or
  // replaced, in the order they came.
  std::vector<BrowseAnswer> step();
  // When step() must run next even without an answer; nullopt once every request is out.
  std::optional<Clock::time_point> nextDue() const;
  bool done() const;  // the listening time is over
  Clock::time_point end() const;
  const BrowseResults& results() const;
  // Runs until done (konfex-cli).
  void run();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace konfex
