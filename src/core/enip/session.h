// One connection to one adapter, as a state machine without sockets: the caller (a socket driver in
// src/platform, or a test) feeds it events with the time they happened and carries out the actions it
// asks for. It tests a row (open, count input packets, close) or watches it (hold the connection open,
// keep the adapter's watchdog fed with idle outputs, measure the inputs).
//
//   start -> Connect -> connected -> RegisterSession -> Forward_Open -> accepted -> [inputs] -> Forward_Close
//                                                                    -> refused / no answer / bad reply
//
// Outputs stay safe: O > T goes out only in its format's idle form (run/idle header with the run bit clear,
// zero-length data for format 1, the bare sequence count for a heartbeat). A modeless O > T has no idle
// form: a test opens and closes at once without sending outputs; a watch is refused.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/enip/connection.h"
#include "core/enip/encapsulation.h"

namespace konfex::enip {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using std::chrono::milliseconds;

enum class Mode { Test, Watch };

struct SessionOptions {
  milliseconds answerTimeout{2000};  // TCP connect, and each reply on it
  milliseconds closeTimeout{1000};   // the Forward_Close reply, once the result is known
  int testPackets = 5;               // a test ends once this many input packets arrived ...
  milliseconds testWindowMin{300};   // ... or when its window ends: 5 x RPI within these bounds,
  milliseconds testWindowMax{3000};  //     but always at least 2 x RPI + 100 ms
  milliseconds watchdogMin{100};     // never declare inputs lost sooner than this
  // Identifiers of this open; the driver makes them unique per run.
  uint16_t connectionSerial = 1;
  uint32_t originatorSerial = 1;
  uint32_t toConnectionId = 1;
};

enum class Phase {
  Idle,         // not started
  Connecting,   // TCP connect under way
  Registering,  // RegisterSession sent
  Opening,      // Forward_Open sent
  Open,         // the adapter accepted: test collecting inputs, or watch running
  Closing,      // Forward_Close sent
  Done,         // result final; no more actions
};

enum class Outcome {
  Pending,
  Accepted,         // the adapter granted the connection (and, unless outputs are modeless, sent inputs)
  AcceptedNoInput,  // granted, but no input packet arrived: UDP 2222 blocked?
  Refused,          // the adapter answered the Forward_Open with an error
  NoAnswer,         // nothing on TCP 44818 within the time-out, or the host refused/dropped the connection
  BadReply,         // an answer that is malformed, for another session, or otherwise untrustworthy
  WatchRefused,     // a watch of a modeless O > T: nothing was sent
  Dropped,          // watch: the inputs stopped for longer than the time-out, or the adapter closed
  Stopped,          // watch: ended by the user with Forward_Close
  Cancelled,
};
std::string_view outcomeName(Outcome outcome);  // "accepted", "refused", "no answer", ...

struct SessionResult {
  Outcome outcome = Outcome::Pending;
  std::string detail;  // English: the reason, the refusal explained in the row's terms, or a summary
  std::optional<Refusal> refusal;
  std::optional<SizeFix> fix;
  // Once accepted:
  uint32_t otApiUs = 0;  // actual packet intervals the adapter granted
  uint32_t toApiUs = 0;
  uint64_t inputPackets = 0;
  bool outputsSkipped = false;  // modeless O > T: opened and closed at once, no packet sent
  bool closed = false;          // the adapter confirmed the Forward_Close
};

// Live figures of the inputs (a watch; a test fills them too).
struct InputStats {
  uint64_t packets = 0;
  uint64_t lost = 0;                 // gaps in the packets' sequence numbers
  uint64_t rejected = 0;             // datagrams refused: wrong sender, connection, size or form
  double packetsPerSecond = 0;       // over the last second
  double meanIntervalMs = 0;         // over the last second
  double medianIntervalMs = 0;       // over the last second
  double jitterMs = 0;               // standard deviation of the intervals over the last second
  double maxIntervalMs = 0;          // over the last second
  std::string data;                  // the adapter's latest data bytes (index 0 = its first byte)
  std::vector<TimePoint> changedAt;  // per byte: when it last changed (epoch for never)
  std::optional<bool> running;       // the run bit of a run/idle header, when T > O carries one
  uint16_t sequenceCount = 0;
  TimePoint lastPacket{};
};

class ConnectionSession {
 public:
  struct Action {
    enum class Kind {
      Connect,   // open TCP to plan.address:44818
      SendTcp,   // bytes on that TCP connection
      SendUdp,   // bytes from our UDP 2222 socket to plan.address:2222
      CloseTcp,  // close the TCP connection
    };
    Kind kind;
    std::string bytes;
  };

  ConnectionSession(ConnectionPlan plan, Mode mode, SessionOptions options = {});

  // ---- Events (each with the time it happened) ----
  void start(TimePoint now);
  void connected(TimePoint now);
  // The TCP connection could not be made, or the local UDP 2222 socket could not be had.
  void connectFailed(std::string reason, TimePoint now);
  void tcpReceived(std::string_view bytes, TimePoint now);
  void tcpClosed(TimePoint now);
  // A datagram that reached our UDP 2222 socket from `from` (any connection's; foreign ones are counted
  // as rejected only when they name this session's connection id).
  void udpReceived(std::string_view bytes, const Ipv4& from, TimePoint now);
  // Call at nextDeadline() (or later); sends idle outputs, ends windows, notices time-outs.
  void tick(TimePoint now);
  // User cancel: closes what is open without waiting; the result becomes Cancelled unless already final.
  void cancel(TimePoint now);
  // End of a watch: Forward_Close, then Stopped.
  void stop(TimePoint now);

  // ---- Outputs ----
  std::vector<Action> takeActions();
  std::optional<TimePoint> nextDeadline() const;

  // ---- State ----
  const ConnectionPlan& plan() const { return plan_; }
  Mode mode() const { return mode_; }
  Phase phase() const { return phase_; }
  bool done() const { return phase_ == Phase::Done; }
  const SessionResult& result() const { return result_; }
  // Figures computed at `now` over the last second.
  InputStats inputs(TimePoint now) const;
  uint32_t toConnectionId() const { return options_.toConnectionId; }
  uint32_t otConnectionId() const { return otConnectionId_; }
  // The time-out after which missing inputs count as a dropped connection.
  milliseconds inputTimeout() const;

 private:
  void fail(Outcome outcome, std::string detail);
  void handleMessage(const Message& message, TimePoint now);
  void onForwardOpenReply(std::string_view routerReply, TimePoint now);
  void onForwardCloseReply(std::string_view routerReply);
  void beginClose(TimePoint now, bool waitForReply);
  void finish();
  void sendIdleOutput();
  void finishTest();
  void pushAction(Action::Kind kind, std::string bytes = {});

  ConnectionPlan plan_;
  Mode mode_;
  SessionOptions options_;
  Phase phase_ = Phase::Idle;
  SessionResult result_;
  std::vector<Action> actions_;
  StreamFramer framer_;
  uint32_t session_ = 0;
  uint64_t context_ = 0;
  uint8_t openService_ = 0;
  uint32_t otConnectionId_ = 0;
  uint32_t otSequence_ = 0;
  uint16_t otCount_ = 0;
  TimePoint deadline_{};    // the reply/connect time-out of the current phase
  TimePoint windowEnd_{};   // test: end of input collection
  TimePoint nextOutput_{};  // next idle O > T packet
  TimePoint openedAt_{};
  Outcome closingOutcome_ = Outcome::Pending;  // the result to keep once Forward_Close is through
  bool tcpOpen_ = false;
  bool awaitingCloseReply_ = false;

  // Inputs
  uint64_t packets_ = 0;
  uint64_t lost_ = 0;
  uint64_t rejected_ = 0;
  std::optional<uint32_t> lastEncapSequence_;
  std::deque<TimePoint> arrivals_;  // the last second of arrivals
  std::string data_;
  std::vector<TimePoint> changedAt_;
  std::optional<bool> running_;
  uint16_t sequenceCount_ = 0;
  TimePoint lastPacket_{};
};

}  // namespace konfex::enip
