/*
 * Keeps per-identifier traffic statistics for the monitor, reads the editors' frame tables into
 * lookup rows, and turns observed traffic into new frame definitions. MonitorStats gives each
 * identifier one line per direction. It updates a running mean and spread of the intervals as
 * frames arrive and counts frames into a ring of time slices; updateRates() must run to turn those
 * counts into rates. learnedFrames derives time-outs or cycle times from the measured periods.
 */
#include "core/bus/monitor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/editors/number_text.h"
#include "core/io/format.h"
#include "core/io/text.h"
#include "core/lang/messages.h"

namespace konfex {

std::optional<double> FrameLine::periodMs() const {
  if (count < 2) return std::nullopt;
  return meanIntervalUs / 1000.0;
}

std::optional<double> FrameLine::jitterMs() const {
  if (count < 3) return std::nullopt;
  // The spread of the count − 1 intervals, with M2 divided by their number.
  return std::sqrt(m2IntervalUs / static_cast<double>(count - 1)) / 1000.0;
}

MonitorStats::MonitorStats(Clock& clock) : clock_(clock), start_(clock.now()) {}

int64_t MonitorStats::elapsedMs() const {
  return std::max<int64_t>(0, (clock_.now() - start_).count());
}

void MonitorStats::add(const CanFrame& frame, bool sent) {
  addAt(frame, sent, elapsedMs() / kRateSliceMs);
}

void MonitorStats::add(std::span<const CanFrame> frames) {
  // One reading of the clock per batch: a batch arrives at one moment.
  const int64_t slice = elapsedMs() / kRateSliceMs;
  for (const CanFrame& f : frames) addAt(f, false, slice);
}

void MonitorStats::addAt(const CanFrame& frame, bool sent, int64_t slice) {
  ++total_;
  if (frame.error) {
    // Error frames count in the total but get no line; only the latest one is kept.
    ++errors_;
    lastError_ = frame;
    return;
  }
  const FrameKey key{frame.id, frame.extended};
  // The sent flag is packed below the key, so the same identifier received and sent keeps two
  // lines.
  auto [it, isNew] = index_.try_emplace(key.packed() << 1 | (sent ? 1u : 0u), lines_.size());
  if (isNew) {
    FrameLine line;
    line.key = key;
    line.sent = sent;
    line.firstUs = frame.timeUs;
    line.lastUs = frame.timeUs;
    lines_.push_back(line);
  }
  FrameLine& line = lines_[it->second];
  if (line.count > 0) {
    // Intervals are counted from the second frame on; a clock that steps back counts as no time.
    const double interval = static_cast<double>(std::max<int64_t>(0, frame.timeUs - line.lastUs));
    const double n = static_cast<double>(line.count);  // intervals so far, this one included
    // Frames at 0, 10000 and 30000 us give a mean of 15000 and an M2 of 5e7, so the period is 15
    // ms and the jitter 5 ms.
    const double delta = interval - line.meanIntervalUs;
    line.meanIntervalUs += delta / n;
    line.m2IntervalUs += delta * (interval - line.meanIntervalUs);
  }
  ++line.count;
  line.lastUs = frame.timeUs;
  line.dlc = frame.dlc;
  line.data = frame.data;
  line.remote = frame.remote;
  // Slices the line skipped since its last frame start empty.
  constexpr int64_t n = FrameLine::kRateSlices;
  if (slice > line.lastSlice_) {
    // At most n slots are zeroed, so a long silence costs one pass over the ring. A frame from an
    // older slice counts in the line's latest slice.
    for (int64_t s = std::max(line.lastSlice_ + 1, slice - n + 1); s <= slice; ++s)
      line.slices_[static_cast<size_t>(s % n)] = 0;
    line.lastSlice_ = slice;
  }
  ++line.slices_[static_cast<size_t>(line.lastSlice_ % n)];
}

void MonitorStats::updateRates() {
  constexpr int64_t n = FrameLine::kRateSlices;
  const int64_t elapsed = elapsedMs();
  const int64_t now = elapsed / kRateSliceMs;
  // The window: the running slice and the whole ones before it, but not before monitoring began.
  const int64_t first = std::max<int64_t>(0, now - n + 1);
  // Early on, first is 0, so the rate divides by the time since the start rather than a full
  // window.
  const int64_t spanMs = elapsed - first * kRateSliceMs;
  for (FrameLine& line : lines_) {
    uint64_t frames = 0;
    // A line silent since before the window sums nothing and shows rate 0.
    for (int64_t s = std::max(first, line.lastSlice_ - n + 1); s <= line.lastSlice_; ++s)
      frames += line.slices_[static_cast<size_t>(s % n)];
    line.ratePerSecond = spanMs > 0 ? static_cast<double>(frames) * 1000.0 / static_cast<double>(spanMs) : 0.0;
  }
}

const FrameLine* MonitorStats::find(FrameKey key, bool sent) const {
  const auto it = index_.find(key.packed() << 1 | (sent ? 1u : 0u));
  return it == index_.end() ? nullptr : &lines_[it->second];
}

// start_ is kept, so slice numbering continues.
void MonitorStats::clear() {
  lines_.clear();
  index_.clear();
  total_ = 0;
  errors_ = 0;
  lastError_.reset();
}

FrameTables::FrameTables(const CanFramesEditor& receive, const CanFramesEditor& send)
    : receive_(rowsOf(receive)), send_(rowsOf(send)) {}

std::vector<TableRow> FrameTables::rowsOf(const CanFramesEditor& table) {
  std::vector<TableRow> rows;
  const Grid& grid = table.grid();
  const int extent = grid.extent();
  for (int r = 1; r <= extent; ++r) {
    const std::optional<int32_t> id = parseIntText(grid.cell(r, CanFramesEditor::kCobId));
    // Rows whose CobID is not a non-negative integer are skipped.
    if (!id || *id < 0) continue;
    TableRow row;
    row.row = r;
    // The editors' rule: only the exact 11-bit text makes a standard identifier.
    row.key = {static_cast<uint32_t>(*id), trim(grid.cell(r, CanFramesEditor::kType)) != "2.0A (11 bits)"};
    row.enabled = toUpperAscii(trim(grid.cell(r, 1))) == "Y";
    row.length = intTextOr(grid.cell(r, CanFramesEditor::kDim), 0);
    for (int k = 1; k <= 8; ++k) {
      const std::string_view cell = trim(grid.cell(r, table.byteColumn(k)));
      // An empty, "None", unreadable or out-of-range cell gives -1, which means no position.
      const int32_t p = cell.empty() || cell == "None" ? -1 : intTextOr(cell, -1);
      row.positions[static_cast<size_t>(k - 1)] = p >= 0 && p < CanFramesEditor::kMaxByte ? p : -1;
    }
    row.mnemonic = grid.cell(r, grid.columnCount() - 1);
    rows.push_back(std::move(row));
  }
  return rows;
}

// The first enabled row with the key wins; failing that, the first disabled one; otherwise
// nullptr.
const TableRow* FrameTables::lookup(const std::vector<TableRow>& rows, FrameKey key) {
  const TableRow* first = nullptr;
  for (const TableRow& row : rows) {
    if (row.key != key) continue;
    if (row.enabled) return &row;
    if (!first) first = &row;
  }
  return first;
}

ReceiveMapping mapReceived(const TableRow& row, std::span<const uint8_t> data) {
  ReceiveMapping mapping;
  mapping.lengthMatches = static_cast<int>(data.size()) == row.length;
  // Only bytes present in both the row and the frame are mapped: a length-8 row and a 3-byte frame
  // map bytes 1 to 3, with lengthMatches false.
  const int bytes = std::min<int>(std::min(row.length, 8), static_cast<int>(data.size()));
  for (int k = 1; k <= bytes; ++k) {
    const int position = row.positions[static_cast<size_t>(k - 1)];
    if (position >= 0) mapping.bytes.push_back({k, position, data[static_cast<size_t>(k - 1)]});
  }
  return mapping;
}

std::string mappingText(const ReceiveMapping& mapping, int rowLength, int frameLength, const TextTable& texts) {
  if (!mapping.lengthMatches)
    return texts.message(msg::kBusLengthIgnored, {std::to_string(frameLength), std::to_string(rowLength)});
  std::string out;
  for (const MappedByte& b : mapping.bytes) {
    if (!out.empty()) out += ' ';
    // Each byte is written as position=value, for example "12=0A".
    out += std::to_string(b.position) + "=" + hexDigits(b.value, 2);
  }
  return out;
}

int64_t learnedTimeoutMs(double periodMs) {
  // Negative, zero and NaN periods give 0.
  if (!(periodMs > 0)) return 0;
  // Rounded up to whole 10 ms; the small margin keeps 3 x 33.333 ms from becoming 110.
  const double ms = 3.0 * periodMs;
  // A 25 ms period gives 75, which is rounded up to 80.
  return static_cast<int64_t>(std::ceil(ms / 10.0 - 1e-9)) * 10;
}

std::vector<NewFrame> learnedFrames(const std::vector<FrameLine>& lines, CanFramesEditor::Direction direction) {
  std::vector<NewFrame> frames;
  frames.reserve(lines.size());
  for (const FrameLine& line : lines) {
    NewFrame f;
    f.id = line.key.id;
    f.extended = line.key.extended;
    f.length = line.dlc;
    for (int k = 1; k <= line.dlc; ++k) f.mappedBytes.push_back(k);
    // Every line becomes a frame with all its bytes mapped; remote frames and lengths outside 1..8
    // are marked unusable.
    if (line.dlc < 1 || line.dlc > 8 || line.remote) f.unusable = Note{msg::kBusLearnNoData, {cobIdText(line.key.id)}};
    const std::optional<double> period = line.periodMs();
    if (direction == CanFramesEditor::Direction::Receive) {
      // A frame seen fewer than twice gets a time-out of 0.
      f.timeoutMs = period ? learnedTimeoutMs(*period) : 0;
    } else if (period && *period >= 0.5) {
      f.cycleMs = std::llround(*period);
    }
    frames.push_back(std::move(f));
  }
  return frames;
}

}  // namespace konfex
