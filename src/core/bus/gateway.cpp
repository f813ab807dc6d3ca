/*
 * Runs a configuration image's frame records as a simulated gateway over one byte array. The
 * constructor splits the records into receive and send lists and indexes which on-change send
 * records read each position; start() must run before tick(). receive() and tick() write through
 * put(), which collects the changed positions, and sendChanged() then emits each affected record
 * once. Every step's frames and log lines go into the caller's Step, and nextDeadline() tells the
 * caller when to tick next.
 */
#include "core/bus/gateway.h"

#include <algorithm>

#include "core/image/image_dump.h"

namespace konfex {

namespace {

FrameKey keyOf(const FrameRecord& record) {
  // The identifier carries the extended format as one bit, which is split off into the key.
  return {record.identifier & ~kExtendedIdentifier, (record.identifier & kExtendedIdentifier) != 0};
}

std::string positionsText(const std::vector<int>& positions) {
  std::string out;
  for (const int p : positions) out += (out.empty() ? "" : ",") + std::to_string(p);
  return out.empty() ? "none" : out;
}

}  // namespace

GatewaySim GatewaySim::fromImage(std::span<const uint8_t> image) {
  const DecodedImage decoded = decodeImage(image);
  std::vector<FrameRecord> records;
  records.reserve(decoded.frames.size());
  for (const auto& [index, record] : decoded.frames) records.push_back(record);
  return GatewaySim(std::move(records));
}

GatewaySim::GatewaySim(std::vector<FrameRecord> records) : readers_(kDataArraySize) {
  for (const FrameRecord& r : records) {
    // A record with the send flag goes to the send list; every other record is a receive record.
    if (r.sendFlags & kSendFrame) {
      send_.push_back({r, keyOf(r), 0});
      if (!(r.sendFlags & kSendOnChange)) continue;
      for (int k = 0; k < std::min<int>(r.length, 8); ++k) {
        const uint16_t p = r.positions[static_cast<size_t>(k)];
        if (p >= kDataArraySize) continue;
        auto& list = readers_[p];
        // A record that names one position twice is listed only once, because its index is the
        // last one added.
        if (list.empty() || list.back() != send_.size() - 1) list.push_back(send_.size() - 1);
      }
    } else {
      receive_.push_back({r, keyOf(r), 0, false});
    }
  }
}

void GatewaySim::start(int64_t nowUs) {
  for (Receive& r : receive_) {
    r.lastSeenUs = nowUs;
    r.cleared = false;
  }
  // A 100 ms period started at time T first fires at T + 100000 us.
  for (Send& s : send_) s.nextUs = nowUs + int64_t{s.record.period} * 1000;
}

void GatewaySim::put(int position, uint8_t value, std::vector<int>& changed) {
  uint8_t& cell = array_[static_cast<size_t>(position)];
  if (cell == value) return;
  cell = value;
  changed.push_back(position);
}

CanFrame GatewaySim::frameOf(const Send& send, int64_t nowUs) const {
  CanFrame f;
  f.id = send.key.id;
  f.extended = send.key.extended;
  f.dlc = static_cast<uint8_t>(std::min<int>(send.record.length, 8));
  for (size_t k = 0; k < f.dlc; ++k) {
    const uint16_t p = send.record.positions[k];
    f.data[k] = p < kDataArraySize ? array_[p] : uint8_t{0};
  }
  f.timeUs = nowUs;
  return f;
}

void GatewaySim::sendChanged(const std::vector<int>& changed, Step& step) {
  if (changed.empty()) return;
  std::vector<size_t> due;
  for (const int p : changed)
    for (const size_t s : readers_[static_cast<size_t>(p)]) due.push_back(s);
  std::sort(due.begin(), due.end());
  // Sorting and removing duplicates makes a record send one frame per step, however many of its
  // positions changed.
  due.erase(std::unique(due.begin(), due.end()), due.end());
  for (const size_t s : due) {
    // On-change frames carry time 0, the unknown time.
    const CanFrame f = frameOf(send_[s], 0);
    step.send.push_back(f);
    step.log.push_back("send " + frameText(f) + " (on change)");
  }
}

void GatewaySim::receive(const CanFrame& frame, int64_t nowUs, Step& step) {
  if (frame.error || frame.remote) return;
  const FrameKey key{frame.id, frame.extended};
  std::vector<int> changed;
  bool matched = false;
  // Every receive record with this key is served, not only the first.
  for (Receive& r : receive_) {
    if (r.key != key) continue;
    matched = true;
    // A length mismatch neither writes the array nor refreshes the time-out.
    if (frame.dlc != r.record.length) {
      step.log.push_back("receive " + frameText(frame) + ": length " + std::to_string(frame.dlc) + ", record " +
                         std::to_string(r.record.length) + ": ignored");
      continue;
    }
    r.lastSeenUs = nowUs;
    r.cleared = false;
    std::vector<int> positions;
    for (size_t k = 0; k < std::min<size_t>(frame.dlc, 8); ++k) {
      const uint16_t p = r.record.positions[k];
      if (p >= kDataArraySize) continue;
      put(p, frame.data[k], changed);
      positions.push_back(p);
    }
    step.log.push_back("receive " + frameText(frame) + " -> positions " + positionsText(positions));
  }
  if (!matched) step.log.push_back("receive " + frameText(frame) + ": in no receive record");
  sendChanged(changed, step);
}

void GatewaySim::tick(int64_t nowUs, Step& step) {
  std::vector<int> changed;
  for (Receive& r : receive_) {
    // A time-out of 0 never clears, and a record clears only once until its frame comes again.
    // With a 50 ms time-out and a last sighting at 1000000 us, it clears at 1050000 us or later.
    if (r.record.timeout == 0 || r.cleared || nowUs - r.lastSeenUs < int64_t{r.record.timeout} * 1000) continue;
    r.cleared = true;
    std::vector<int> positions;
    for (size_t k = 0; k < std::min<size_t>(r.record.length, 8); ++k) {
      const uint16_t p = r.record.positions[k];
      if (p >= kDataArraySize) continue;
      put(p, 0, changed);
      positions.push_back(p);
    }
    step.log.push_back("time-out " + cobIdText(r.key.id) + ": positions " + positionsText(positions) + " cleared");
  }
  // Frames triggered by the cleared positions go out before the timer frames.
  sendChanged(changed, step);
  for (Send& s : send_) {
    if (!(s.record.sendFlags & kSendOnTimer) || s.record.period == 0 || nowUs < s.nextUs) continue;
    const int64_t period = int64_t{s.record.period} * 1000;
    // With a 10 ms period due at 1000000 us and a tick at 1035000 us, next becomes 1010000, which
    // is still past, so it is set to 1045000 and one frame is sent.
    s.nextUs += period;
    // After a stall the timer starts over rather than sending the missed frames at once.
    if (s.nextUs <= nowUs) s.nextUs = nowUs + period;
    const CanFrame f = frameOf(s, nowUs);
    step.send.push_back(f);
    step.log.push_back("send " + frameText(f) + " (timer)");
  }
}

// The earliest pending time-out or running timer; cleared records and zero times are left out.
std::optional<int64_t> GatewaySim::nextDeadline() const {
  std::optional<int64_t> next;
  const auto consider = [&next](int64_t t) { next = next ? std::min(*next, t) : t; };
  for (const Receive& r : receive_)
    if (r.record.timeout != 0 && !r.cleared) consider(r.lastSeenUs + int64_t{r.record.timeout} * 1000);
  for (const Send& s : send_)
    if ((s.record.sendFlags & kSendOnTimer) && s.record.period != 0) consider(s.nextUs);
  return next;
}

}  // namespace konfex
