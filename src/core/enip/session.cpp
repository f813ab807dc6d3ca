/*
 * Runs one EtherNet/IP class 1 connection attempt as an event-driven state machine. It does no I/O
 * itself. The caller reports events (start, connected, tcpReceived, udpReceived, tcpClosed, tick,
 * cancel, stop) with the current time. It then drains the queued Connect, SendTcp, SendUdp and
 * CloseTcp actions with takeActions, and calls tick again at nextDeadline. The phases advance
 * Idle, Connecting, Registering, Opening, Open, Closing, Done. While Open it sends idle outputs
 * each O > T interval and records T > O inputs. Outcomes chosen before a close wait in
 * closingOutcome_ until finish copies them into result_.
 */
#include "core/enip/session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace konfex::enip {

namespace {

// Converts microseconds to one-decimal milliseconds. For example, 10000 gives "10.0 ms" and 2500
// gives "2.5 ms".
std::string msText(uint32_t us) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f ms", us / 1000.0);
  return buf;
}

std::string msCount(milliseconds ms) {
  return std::to_string(ms.count()) + " ms";
}

}  // namespace

std::string_view outcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::Pending: return "pending";
    case Outcome::Accepted: return "accepted";
    case Outcome::AcceptedNoInput: return "accepted, no input";
    case Outcome::Refused: return "refused";
    case Outcome::NoAnswer: return "no answer";
    case Outcome::BadReply: return "bad reply";
    case Outcome::WatchRefused: return "not watchable";
    case Outcome::Dropped: return "dropped";
    case Outcome::Stopped: return "stopped";
    case Outcome::Cancelled: return "cancelled";
  }
  // Reached only for values outside the enumerators listed in the switch.
  return "?";
}

ConnectionSession::ConnectionSession(ConnectionPlan plan, Mode mode, SessionOptions options)
    : plan_(std::move(plan)), mode_(mode), options_(options) {}

void ConnectionSession::pushAction(Action::Kind kind, std::string bytes) {
  actions_.push_back(Action{kind, std::move(bytes)});
}

// Hands over the queued actions and leaves the queue empty. The caller must drain it after each
// event call, or actions pile up in order.
std::vector<ConnectionSession::Action> ConnectionSession::takeActions() {
  return std::exchange(actions_, {});
}

// Before a Forward_Open reply grants toApiUs, the planned RPI stands in. The product is rounded up
// to whole milliseconds, so 1500 µs becomes 2 ms, and it is never below watchdogMin.
milliseconds ConnectionSession::inputTimeout() const {
  const uint64_t api = result_.toApiUs ? result_.toApiUs : plan_.rpiUs;
  const uint64_t us = api * timeoutFactor(kTimeoutMultiplierCode);
  return std::max(options_.watchdogMin, milliseconds(static_cast<int64_t>((us + 999) / 1000)));
}

// Only an Idle session starts. A refused Watch ends at Done without any action being queued, so
// the caller opens no socket.
void ConnectionSession::start(TimePoint now) {
  if (phase_ != Phase::Idle) return;
  if (mode_ == Mode::Watch && !plan_.outputsHaveIdleForm()) {
    result_.outcome = Outcome::WatchRefused;
    result_.detail =
        "O > T is modeless (Dim Header O > T 0): it has no idle form, so watching would drive the adapter's outputs";
    phase_ = Phase::Done;
    return;
  }
  phase_ = Phase::Connecting;
  deadline_ = now + options_.answerTimeout;
  pushAction(Action::Kind::Connect);
}

void ConnectionSession::connected(TimePoint now) {
  if (phase_ != Phase::Connecting) return;
  tcpOpen_ = true;
  phase_ = Phase::Registering;
  deadline_ = now + options_.answerTimeout;
  // Each request gets a fresh context. Pre-increment makes the first one 1.
  pushAction(Action::Kind::SendTcp, buildRegisterSession(++context_));
}

// Once Open or Closing, a transport failure counts as a drop rather than a missing answer. There
// is no point waiting for a Forward_Close reply on a dead link.
void ConnectionSession::connectFailed(std::string reason, TimePoint) {
  if (phase_ == Phase::Done) return;
  if (phase_ == Phase::Open || phase_ == Phase::Closing) {
    closingOutcome_ = Outcome::Dropped;
    result_.detail = std::move(reason);
    finish();
    return;
  }
  fail(Outcome::NoAnswer, std::move(reason));
}

// There are three routes. Closing just ends. Open sends a Forward_Close and ends without waiting
// for its reply. Earlier phases record the outcome directly, then unregister (only if a handle was
// granted) and close TCP.
void ConnectionSession::fail(Outcome outcome, std::string detail) {
  if (phase_ == Phase::Done) return;
  if (phase_ == Phase::Closing) {
    finish();  // the result is known; a bad Forward_Close reply does not change it
    return;
  }
  if (phase_ == Phase::Open) {
    // The adapter holds the connection: release it before giving up.
    closingOutcome_ = outcome;
    result_.detail = std::move(detail);
    if (phase_ == Phase::Open && tcpOpen_) {
      pushAction(
          Action::Kind::SendTcp,
          buildSendRRData(session_,
                          buildForwardClose(plan_.forwardClose(options_.connectionSerial, options_.originatorSerial)),
                          ++context_));
    }
    finish();
    return;
  }
  result_.outcome = outcome;
  result_.detail = std::move(detail);
  if (tcpOpen_) {
    if (session_ != 0) pushAction(Action::Kind::SendTcp, buildUnRegisterSession(session_));
    pushAction(Action::Kind::CloseTcp);
    tcpOpen_ = false;
  }
  phase_ = Phase::Done;
}

// This can run more than once safely: tcpOpen_ guards the unregister and close, so they are queued
// at most once. An outcome already set, such as one recorded by fail, is kept.
void ConnectionSession::finish() {
  if (tcpOpen_) {
    if (session_ != 0) pushAction(Action::Kind::SendTcp, buildUnRegisterSession(session_));
    pushAction(Action::Kind::CloseTcp);
    tcpOpen_ = false;
  }
  if (result_.outcome == Outcome::Pending) result_.outcome = closingOutcome_;
  result_.inputPackets = packets_;
  phase_ = Phase::Done;
}

// Bytes before TCP is up are ignored. The loop stops at Done, so messages buffered after the
// session ended are not handled. Throws from framing and from handleMessage all become BadReply.
void ConnectionSession::tcpReceived(std::string_view bytes, TimePoint now) {
  if (phase_ == Phase::Done || phase_ == Phase::Idle || phase_ == Phase::Connecting) return;
  try {
    framer_.feed(bytes);
    while (phase_ != Phase::Done) {
      auto message = framer_.next();
      if (!message) break;
      handleMessage(*message, now);
    }
  } catch (const ProtocolError& e) {
    fail(Outcome::BadReply, e.what());
  }
}

void ConnectionSession::handleMessage(const Message& m, TimePoint now) {
  switch (phase_) {
    case Phase::Registering: {
      // Any message in this phase is taken as the RegisterSession reply, and a wrong command or
      // refusal throws. openService_ remembers whether the large variant was sent, because the
      // reply must be parsed with the same service.
      session_ = parseRegisterSessionReply(m);
      ForwardOpenRequest q =
          plan_.forwardOpen(options_.connectionSerial, options_.originatorSerial, options_.toConnectionId);
      openService_ = q.large ? service::kLargeForwardOpen : service::kForwardOpen;
      pushAction(Action::Kind::SendTcp, buildSendRRData(session_, buildForwardOpen(q), ++context_));
      phase_ = Phase::Opening;
      deadline_ = now + options_.answerTimeout;
      return;
    }
    case Phase::Opening:
    case Phase::Closing: {
      // A reply with another session handle is a protocol error. In Closing, fail then just
      // finishes.
      if (m.header.command != command::kSendRRData) return;  // nothing else is awaited; ignore it
      if (m.header.session != session_) {
        throw ProtocolError("a reply for session " + std::to_string(m.header.session) + ", not ours (" +
                            std::to_string(session_) + ")");
      }
      const std::string reply = parseSendRRData(m);
      if (phase_ == Phase::Opening) {
        onForwardOpenReply(reply, now);
      } else {
        onForwardCloseReply(reply);
      }
      return;
    }
    default: return;  // nothing is awaited: a late or unrequested message changes nothing
  }
}

void ConnectionSession::onForwardOpenReply(std::string_view routerReply, TimePoint now) {
  // A refusal goes through fail from the Opening phase. No Forward_Close is sent, because the
  // adapter holds nothing.
  const ForwardOpenReply reply = parseForwardOpenReply(openService_, routerReply);
  if (!reply.success) {
    const Refusal refusal = refusalOf(reply.failure);
    result_.refusal = refusal;
    result_.fix = sizeFix(plan_, refusal);
    fail(Outcome::Refused, explainRefusal(plan_, refusal));
    return;
  }
  const ForwardOpenSuccess& s = *reply.success;
  // The reply must echo the serial triple sent, or it answers a different Forward_Open.
  if (s.connectionSerial != options_.connectionSerial || s.vendorId != kOriginatorVendorId ||
      s.originatorSerial != options_.originatorSerial) {
    throw ProtocolError("the Forward_Open reply names another connection (serial " +
                        std::to_string(s.connectionSerial) + ")");
  }
  if (s.otApi == 0 || s.toApi == 0) throw ProtocolError("the Forward_Open reply grants an interval of 0");
  otConnectionId_ = s.otConnectionId;
  // The T > O id is replaced by the adapter's choice. udpReceived filters inputs on this value
  // from now on.
  options_.toConnectionId = s.toConnectionId;  // what the adapter's packets will carry
  result_.otApiUs = s.otApi;
  result_.toApiUs = s.toApi;
  phase_ = Phase::Open;
  openedAt_ = now;
  lastPacket_ = now;
  if (mode_ == Mode::Test && !plan_.outputsHaveIdleForm()) {
    result_.outputsSkipped = true;
    closingOutcome_ = Outcome::Accepted;
    result_.detail = "accepted: O > T " + std::to_string(plan_.ot.size) + " bytes at " + msText(s.otApi) + ", T > O " +
                     std::to_string(plan_.to.size) + " bytes at " + msText(s.toApi) +
                     "; O > T is modeless, so the connection was closed at once without sending outputs";
    beginClose(now, true);
    return;
  }
  nextOutput_ = now;
  if (mode_ == Mode::Test) {
    const auto api = std::chrono::duration_cast<milliseconds>(std::chrono::microseconds(s.toApi));
    milliseconds window = std::clamp(5 * api, options_.testWindowMin, options_.testWindowMax);
    // Room for two packets, but a test never holds a connection longer than 10 s, whatever the RPI.
    window = std::min(std::max(window, 2 * api + milliseconds(100)), milliseconds(10000));
    windowEnd_ = now + window;
  }
  // nextOutput_ equals now, so this tick sends the first idle output immediately.
  tick(now);
}

void ConnectionSession::onForwardCloseReply(std::string_view routerReply) {
  const ForwardCloseReply reply = parseForwardCloseReply(routerReply);
  // Any Forward_Close reply ends the session. Only general success marks the connection as
  // released.
  result_.closed = reply.generalStatus == general::kSuccess;
  awaitingCloseReply_ = false;
  finish();
}

// Without a TCP link nothing can be sent or awaited, so the session finishes at once. Otherwise
// Closing lasts until the reply arrives or closeTimeout passes in tick.
void ConnectionSession::beginClose(TimePoint now, bool waitForReply) {
  if (tcpOpen_) {
    pushAction(
        Action::Kind::SendTcp,
        buildSendRRData(session_,
                        buildForwardClose(plan_.forwardClose(options_.connectionSerial, options_.originatorSerial)),
                        ++context_));
  }
  if (!waitForReply || !tcpOpen_) {
    finish();
    return;
  }
  phase_ = Phase::Closing;
  awaitingCloseReply_ = true;
  deadline_ = now + options_.closeTimeout;
}

// Only sets the outcome and detail. The caller must still close.
void ConnectionSession::finishTest() {
  if (packets_ > 0) {
    closingOutcome_ = Outcome::Accepted;
    result_.detail = "accepted: O > T " + std::to_string(plan_.ot.size) + " bytes at " + msText(result_.otApiUs) +
                     ", T > O " + std::to_string(plan_.to.size) + " bytes at " + msText(result_.toApiUs) + "; " +
                     std::to_string(packets_) + " input packet" + (packets_ == 1 ? "" : "s");
  } else {
    closingOutcome_ = Outcome::AcceptedNoInput;
    result_.detail = "accepted, but no input packets arrived: UDP 2222 blocked?";
  }
}

// encapSequence is pre-incremented, so the first packet carries 1. sequenceCount is
// post-incremented from otCount_'s starting value.
void ConnectionSession::sendIdleOutput() {
  IoPacket p;
  p.connectionId = otConnectionId_;
  p.encapSequence = ++otSequence_;
  p.sequenceCount = otCount_++;
  if (plan_.ot.format == format::kRunIdle) {
    p.runIdle = 0;  // run bit clear: idle
    p.data.assign(plan_.ot.dataBytes(), '\0');
  }
  // Format 1 idles with zero-length data and a heartbeat has none: the bare sequence count.
  pushAction(Action::Kind::SendUdp, buildIoPacket(p));
}

void ConnectionSession::tick(TimePoint now) {
  switch (phase_) {
    case Phase::Connecting:
      if (now >= deadline_) fail(Outcome::NoAnswer, "no answer on TCP 44818 within " + msCount(options_.answerTimeout));
      return;
    case Phase::Registering:
      if (now >= deadline_) {
        fail(Outcome::NoAnswer, "no reply to RegisterSession on TCP 44818 within " + msCount(options_.answerTimeout));
      }
      return;
    case Phase::Opening:
      if (now >= deadline_) {
        fail(Outcome::NoAnswer, "no reply to the Forward_Open within " + msCount(options_.answerTimeout));
      }
      return;
    case Phase::Closing:
      if (now >= deadline_) finish();
      return;
    case Phase::Open: break;
    default: return;
  }
  // Example: with a 10 ms interval and nextOutput_ at t=100, a tick at 100 sends and moves it to
  // 110. A late tick at 135 sends once and moves it to 145, not 110.
  const auto otApi = std::chrono::microseconds(result_.otApiUs);
  if (now >= nextOutput_) {
    sendIdleOutput();
    nextOutput_ += otApi;
    // Behind by more than an interval (a busy machine): carry on from now instead of sending a burst.
    if (nextOutput_ <= now) nextOutput_ = now + otApi;
  }
  if (mode_ == Mode::Test) {
    if (now >= windowEnd_) {
      finishTest();
      beginClose(now, true);
    }
    return;
  }
  // Watch mode only. No input within the time-out closes the connection without waiting for a
  // reply, because the adapter is presumed gone.
  if (now - lastPacket_ >= inputTimeout()) {
    closingOutcome_ = Outcome::Dropped;
    result_.detail = packets_ == 0 ? "no input packets arrived on UDP 2222 within the time-out of " +
                                         msCount(inputTimeout()) + ": UDP 2222 blocked?"
                                   : "the inputs stopped: no packet for " + msCount(inputTimeout()) +
                                         " (the connection's time-out); the adapter is gone or the network dropped";
    beginClose(now, false);
  }
}

// Packets that fail to parse or come from the wrong address count as rejected. Packets for another
// connection id are dropped without counting.
void ConnectionSession::udpReceived(std::string_view bytes, const Ipv4& from, TimePoint now) {
  if (phase_ != Phase::Open) return;
  IoPacket p;
  try {
    p = parseIoPacket(bytes, plan_.to.format == format::kRunIdle, plan_.to.size);
  } catch (const ProtocolError&) {
    ++rejected_;
    return;
  }
  if (p.connectionId != options_.toConnectionId) return;  // another connection's packet
  if (from != plan_.address) {
    ++rejected_;
    return;
  }
  if (lastEncapSequence_) {
    // The unsigned difference survives wrap-around. Last 5 and new 8 gives step 3, so 2 are
    // counted lost. Last 0xFFFFFFFF and new 1 gives step 2, so 1 is lost. A step of 0 or above
    // 2^31 is treated as old.
    const uint32_t step = p.encapSequence - *lastEncapSequence_;
    if (step == 0 || step > 0x80000000u) return;  // a duplicate or a straggler: not new
    lost_ += step - 1;
  }
  lastEncapSequence_ = p.encapSequence;
  ++packets_;
  lastPacket_ = now;
  arrivals_.push_back(now);
  while (!arrivals_.empty() && now - arrivals_.front() > std::chrono::seconds(1)) arrivals_.pop_front();
  sequenceCount_ = p.sequenceCount;
  if (p.runIdle) running_ = (*p.runIdle & kRunBit) != 0;
  if (!p.data.empty()) {
    // changedAt_ grows to the longest data seen but never shrinks. A byte changes its timestamp
    // only when it differs from the previous packet or is new.
    if (changedAt_.size() < p.data.size()) changedAt_.resize(p.data.size());
    for (size_t i = 0; i < p.data.size(); ++i) {
      if (i >= data_.size() || data_[i] != p.data[i]) changedAt_[i] = now;
    }
    data_ = std::move(p.data);
  } else if (plan_.to.format == format::kZeroLengthIdle) {
    running_ = false;
  }
  if (mode_ == Mode::Test && packets_ >= static_cast<uint64_t>(options_.testPackets)) {
    finishTest();
    beginClose(now, true);
  }
}

// In Connecting, tcpOpen_ is still false, so a close there is ignored. In Open, a Test keeps its
// accepted result, while a Watch reports a drop. No Forward_Close can go out on a closed link.
void ConnectionSession::tcpClosed(TimePoint) {
  const bool wasOpen = tcpOpen_;
  tcpOpen_ = false;
  switch (phase_) {
    case Phase::Connecting:
    case Phase::Registering:
    case Phase::Opening:
      if (wasOpen || phase_ != Phase::Connecting) {
        fail(Outcome::NoAnswer, "the adapter closed the TCP connection before answering");
      }
      return;
    case Phase::Open:
      if (mode_ == Mode::Watch) {
        closingOutcome_ = Outcome::Dropped;
        result_.detail = "the adapter closed the TCP connection";
      } else {
        finishTest();
      }
      finish();
      return;
    case Phase::Closing: finish(); return;
    default: return;
  }
}

// An Idle cancel queues nothing. An Open cancel releases the connection without awaiting the
// reply. A cancel during Closing cuts the wait short.
void ConnectionSession::cancel(TimePoint now) {
  switch (phase_) {
    case Phase::Done: return;
    case Phase::Idle:
      result_.outcome = Outcome::Cancelled;
      phase_ = Phase::Done;
      return;
    case Phase::Open:
      closingOutcome_ = Outcome::Cancelled;
      result_.detail = "cancelled";
      beginClose(now, false);
      return;
    case Phase::Closing: finish(); return;
    default: fail(Outcome::Cancelled, "cancelled"); return;
  }
}

// Only an open Watch ends gracefully, waiting for the Forward_Close reply. Every other case is a
// cancel.
void ConnectionSession::stop(TimePoint now) {
  if (phase_ == Phase::Open && mode_ == Mode::Watch) {
    closingOutcome_ = Outcome::Stopped;
    result_.detail = "watch ended; the connection was closed with Forward_Close";
    beginClose(now, true);
    return;
  }
  cancel(now);
}

// While Open, the next wake-up is the earlier of the next output and either the test window's end
// or the input time-out.
std::optional<TimePoint> ConnectionSession::nextDeadline() const {
  switch (phase_) {
    case Phase::Connecting:
    case Phase::Registering:
    case Phase::Opening:
    case Phase::Closing: return deadline_;
    case Phase::Open: {
      TimePoint t = nextOutput_;
      if (mode_ == Mode::Test) {
        t = std::min(t, windowEnd_);
      } else {
        t = std::min(t, lastPacket_ + inputTimeout());
      }
      return t;
    }
    default: return std::nullopt;
  }
}

// Only arrivals in the last second count toward the statistics. The last arrival before that
// window seeds the first interval, so it is measured across the window edge.
InputStats ConnectionSession::inputs(TimePoint now) const {
  InputStats s;
  s.packets = packets_;
  s.lost = lost_;
  s.rejected = rejected_;
  s.data = data_;
  s.changedAt = changedAt_;
  s.running = running_;
  s.sequenceCount = sequenceCount_;
  s.lastPacket = lastPacket_;
  const TimePoint from = now - std::chrono::seconds(1);
  std::vector<double> intervals;
  size_t inWindow = 0;
  std::optional<TimePoint> previous;
  for (const TimePoint t : arrivals_) {
    if (t < from) {
      previous = t;
      continue;
    }
    ++inWindow;
    if (previous) intervals.push_back(std::chrono::duration<double, std::milli>(t - *previous).count());
    previous = t;
  }
  // In the first second after opening, the count is divided by the elapsed time. For example, 50
  // packets 0.5 s after opening give 100 per second, not 50.
  const double span = std::min(1.0, std::chrono::duration<double>(now - openedAt_).count());
  s.packetsPerSecond = span > 0 ? static_cast<double>(inWindow) / span : 0;
  if (!intervals.empty()) {
    double sum = 0;
    for (double v : intervals) {
      sum += v;
      s.maxIntervalMs = std::max(s.maxIntervalMs, v);
    }
    s.meanIntervalMs = sum / static_cast<double>(intervals.size());
    double sq = 0;
    for (double v : intervals) sq += (v - s.meanIntervalMs) * (v - s.meanIntervalMs);
    // Jitter is the population standard deviation of the intervals.
    s.jitterMs = std::sqrt(sq / static_cast<double>(intervals.size()));
    // For an even count this takes the upper middle value. With 4 intervals, it picks the third
    // smallest.
    std::nth_element(intervals.begin(), intervals.begin() + static_cast<std::ptrdiff_t>(intervals.size() / 2),
                     intervals.end());
    s.medianIntervalMs = intervals[intervals.size() / 2];
  }
  return s;
}

}  // namespace konfex::enip
