// What the bus monitor counts: one line per identifier and format with count, rate, period and jitter, the
// last length and data; error frames counted apart, the monitor's own frames on lines of their own. Lines are matched
// to the rows of the receive and send tables, and lines not in the tables can be learned into them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/app/seams.h"
#include "core/bus/can_frame.h"
#include "core/candb/frame_import.h"
#include "core/editors/editors.h"

namespace konfex {

struct FrameLine {
  FrameKey key;
  bool sent = false;  // frames the monitor put on the bus itself
  uint64_t count = 0;
  int64_t firstUs = 0;
  int64_t lastUs = 0;
  uint8_t dlc = 0;
  std::array<uint8_t, 8> data{};
  bool remote = false;
  double ratePerSecond = 0;  // over the recent window, as of the last updateRates()
  // Intervals between frames (Welford's running mean and squared deviations), in microseconds.
  double meanIntervalUs = 0;
  double m2IntervalUs = 0;

  std::span<const uint8_t> bytes() const { return {data.data(), dlc}; }
  // Mean period in ms; nullopt below two frames.
  std::optional<double> periodMs() const;
  // Standard deviation of the intervals in ms; nullopt below three frames.
  std::optional<double> jitterMs() const;

 private:
  friend class MonitorStats;
  // Frames counted per slice of the rate window, by arrival; a ring indexed by slice number.
  static constexpr int kRateSlices = 21;
  std::array<uint32_t, kRateSlices> slices_{};
  int64_t lastSlice_ = -1;
};

// The counts of one monitoring run. Periods and jitter come from the frames' own time stamps; the rate counts
// frames by their arrival on the clock seam's steady time, over the last 5 to 5.25 s (whole slices of
// 250 ms and the running one), so a frame that stops falls to 0 within that window and two frames far apart
// read as what they are, not as one per interval.
class MonitorStats {
 public:
  static constexpr int64_t kRateSliceMs = 250;
  static constexpr int64_t kRateWindowMs = kRateSliceMs * (FrameLine::kRateSlices - 1);

  // Monitoring begins now: the first rate window starts there.
  explicit MonitorStats(Clock& clock);

  // `sent`: a frame the monitor wrote itself; it counts on a line of its own.
  void add(const CanFrame& frame, bool sent = false);
  void add(std::span<const CanFrame> frames);
  // Frames per second of each line over the recent window, as of now.
  void updateRates();

  // In the order identifiers first appeared.
  const std::vector<FrameLine>& lines() const { return lines_; }
  const FrameLine* find(FrameKey key, bool sent = false) const;
  uint64_t totalFrames() const { return total_; }
  uint64_t errorFrames() const { return errors_; }
  // The last error frame, when one came.
  const std::optional<CanFrame>& lastError() const { return lastError_; }
  void clear();

 private:
  int64_t elapsedMs() const;
  void addAt(const CanFrame& frame, bool sent, int64_t slice);

  Clock& clock_;
  std::chrono::milliseconds start_;
  std::vector<FrameLine> lines_;
  std::unordered_map<uint64_t, size_t> index_;
  uint64_t total_ = 0;
  uint64_t errors_ = 0;
  std::optional<CanFrame> lastError_;
};

// A list row of a frame table as the monitor and the simulated gateway match it.
struct TableRow {
  int row = 0;  // 1-based
  FrameKey key;
  bool enabled = true;
  int length = 0;                  // the Dim cell; 0 when not a number
  std::array<int, 8> positions{};  // array position of data byte k, -1 when none
  std::string mnemonic;
};

// The list rows of both tables; a row whose CobID is not an integer text is left out.
class FrameTables {
 public:
  FrameTables() = default;
  FrameTables(const CanFramesEditor& receive, const CanFramesEditor& send);

  // The row for an identifier and format: the first enabled one, else the first; nullptr when none.
  const TableRow* receiveRow(FrameKey key) const { return lookup(receive_, key); }
  const TableRow* sendRow(FrameKey key) const { return lookup(send_, key); }

 private:
  static std::vector<TableRow> rowsOf(const CanFramesEditor& table);
  static const TableRow* lookup(const std::vector<TableRow>& rows, FrameKey key);
  std::vector<TableRow> receive_;
  std::vector<TableRow> send_;
};

// The position each data byte of a received frame goes to and the value it puts there.
struct MappedByte {
  int byte = 0;      // 1..8
  int position = 0;  // 0..1499
  uint8_t value = 0;
};
struct ReceiveMapping {
  bool lengthMatches = true;  // a frame of another length is ignored by the gateway
  std::vector<MappedByte> bytes;
};
ReceiveMapping mapReceived(const TableRow& row, std::span<const uint8_t> data);
// "10=01 11=A0" or, when the length differs, the reason the gateway ignores the frame.
std::string mappingText(const ReceiveMapping& mapping, int rowLength, int frameLength, const TextTable& texts);

// The frames learning appends for the chosen lines: the length seen, every byte mapped; a receive frame
// gets a TimeOut of 3 x the mean period rounded up to 10 ms (0 below two frames), a send frame OnTimer with
// the mean period rounded to 1 ms (OnChange below two frames). A line without data cannot be carried.
std::vector<NewFrame> learnedFrames(const std::vector<FrameLine>& lines, CanFramesEditor::Direction direction);
int64_t learnedTimeoutMs(double periodMs);

}  // namespace konfex
