// The simulated gateway's CAN side: the frame records of a configuration image run over the 1500-byte data
// array. These are the simulator's rules, written down in docs/simulator-can.md:
// - an enabled receive record whose identifier and format match puts the frame's data bytes at its
//   positions; a frame whose length differs from the record's is ignored;
// - a receive record with a TimeOut (not 0) whose frame was not seen for that long clears its positions to
//   0, once, until the frame comes again;
// - a send record with OnTimer is sent every Time ms (Time 0: never), one with OnChange as soon as one of
//   its source positions changes value; its data bytes are read from the array.
// Times are microseconds of one steady clock, given by the caller, so the rules are tested without waiting.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/bus/can_frame.h"
#include "core/image/bank_image.h"
#include "core/image/data_map.h"

namespace konfex {

class GatewaySim {
 public:
  // What one step did: the frames to send, and what happened, in words, for --verbose.
  struct Step {
    std::vector<CanFrame> send;
    std::vector<std::string> log;
  };

  // The records in use of a configuration image (an image that is too short holds none).
  static GatewaySim fromImage(std::span<const uint8_t> image);
  explicit GatewaySim(std::vector<FrameRecord> records);

  // Starts the clocks: timers run from here, time-outs count from here.
  void start(int64_t nowUs);
  void receive(const CanFrame& frame, int64_t nowUs, Step& step);
  // Timers and time-outs due at `nowUs`.
  void tick(int64_t nowUs, Step& step);
  // When tick() has something to do next; nullopt when nothing is timed.
  std::optional<int64_t> nextDeadline() const;

  const std::array<uint8_t, kDataArraySize>& array() const { return array_; }
  size_t receiveCount() const { return receive_.size(); }
  size_t sendCount() const { return send_.size(); }

 private:
  struct Receive {
    FrameRecord record;
    FrameKey key;
    int64_t lastSeenUs = 0;
    bool cleared = false;
  };
  struct Send {
    FrameRecord record;
    FrameKey key;
    int64_t nextUs = 0;  // OnTimer
  };

  // Writes the value; records the position when it changed.
  void put(int position, uint8_t value, std::vector<int>& changed);
  void sendChanged(const std::vector<int>& changed, Step& step);
  CanFrame frameOf(const Send& send, int64_t nowUs) const;

  std::vector<Receive> receive_;
  std::vector<Send> send_;
  std::array<uint8_t, kDataArraySize> array_{};
  // For each position, the OnChange send records that read it.
  std::vector<std::vector<size_t>> readers_;
};

}  // namespace konfex
