/*
 * Appends frames to a log file as log lines, adding " T" to the frames this program sent; write
 * does nothing until open succeeds.
 */
#include "core/bus/can_log.h"

#include <cerrno>
#include <cstring>

namespace konfex {

std::optional<std::string> CanLogWriter::open(const std::filesystem::path& file, std::string interfaceName) {
  close();
  // An empty path opens nothing and returns "-" as the reason.
  if (file.empty()) return std::string("-");
  // errno is cleared so strerror reports only what the failed open set.
  errno = 0;
  out_.open(file, std::ios::out | std::ios::app | std::ios::binary);
  if (!out_.is_open()) return std::string(errno != 0 ? std::strerror(errno) : "cannot be opened");
  interface_ = std::move(interfaceName);
  return std::nullopt;
}

void CanLogWriter::close() {
  if (out_.is_open()) out_.close();
  // Resets the stream's error state so the next open starts clean.
  out_.clear();
}

void CanLogWriter::write(std::span<const CanFrame> frames, bool sent) {
  if (!out_.is_open()) return;
  for (const CanFrame& f : frames) {
    line_ = logLine(f, interface_);
    if (sent) line_ += " T";
    line_.push_back('\n');
    out_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
  }
}

void CanLogWriter::flush() {
  if (out_.is_open()) out_.flush();
}

}  // namespace konfex
