// The traffic log: every frame appended as a log line, the form other CAN tools write and replay. The
// monitor's own frames carry a trailing "T" (transmitted), which those tools read past.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/bus/can_frame.h"

namespace konfex {

class CanLogWriter {
 public:
  CanLogWriter() = default;
  CanLogWriter(const CanLogWriter&) = delete;
  CanLogWriter& operator=(const CanLogWriter&) = delete;

  // Opens the file for appending (created when missing); the reason when it cannot be opened. The path
  // is the program's path type, so a name in any script opens on every platform.
  std::optional<std::string> open(const std::filesystem::path& file, std::string interfaceName);
  void close();
  bool isOpen() const { return out_.is_open(); }

  // Appends the frames, each with its own time stamp; `sent` marks frames this program wrote.
  void write(std::span<const CanFrame> frames, bool sent = false);
  void write(const CanFrame& frame, bool sent = false) { write(std::span<const CanFrame>(&frame, 1), sent); }
  // Hands what is buffered to the system (the monitor does it a few times a second, not per frame).
  void flush();

 private:
  std::ofstream out_;
  std::string interface_;
  std::string line_;
};

}  // namespace konfex
