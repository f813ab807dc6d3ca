// CAN frames as the bus tools see them, and their two text forms: the `ID#DATA` form typed for sending
// (`123#DEADBEEF`, `1F334455#11`) and the log line `(seconds.micros) interface ID#DATA` that other CAN tools
// read back. Bus names are `PLUGIN:INTERFACE`.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/candb/dbc.h"
#include "core/io/format.h"

namespace konfex {

inline constexpr uint32_t kMaxStandardId = 0x7FF;
inline constexpr uint32_t kMaxExtendedId = 0x1FFFFFFF;
// The error-frame mark of the log form: an error frame's class bits are written after it as 8 digits.
inline constexpr uint32_t kErrorFrameFlag = 0x20000000;

struct CanFrame {
  uint32_t id = 0;  // for an error frame: its error class bits
  bool extended = false;
  bool remote = false;
  bool error = false;
  uint8_t dlc = 0;  // 0..8
  std::array<uint8_t, 8> data{};
  int64_t timeUs = 0;  // microseconds since 1970 (wall clock), 0 when unknown

  std::span<const uint8_t> bytes() const { return {data.data(), dlc}; }
  bool operator==(const CanFrame&) const = default;
};

// An identifier and its format: what the tables and the monitor tell frames apart by.
struct FrameKey {
  uint32_t id = 0;
  bool extended = false;
  bool operator==(const FrameKey&) const = default;
  uint64_t packed() const { return uint64_t{id} << 1 | (extended ? 1u : 0u); }
};

// Reads `ID#DATA`: 3 hexadecimal digits for an 11-bit identifier (up to 7FF) or 8 for a 29-bit one (up to
// 1FFFFFFF), then up to 8 data bytes as digit pairs that points may separate; `ID#R` is a remote frame.
// On failure the note says why (message keys of core/lang/messages.h, the text as its first value).
struct FrameTextResult {
  std::optional<CanFrame> frame;
  std::optional<Note> error;
};
FrameTextResult parseFrameText(std::string_view text);
// The same form back: "123#DEADBEEF", "1F334455#11", "123#R"; an error frame as its class with the mark.
std::string frameText(const CanFrame& frame);
// Upper-case hex digits of the data, "" for none.
inline std::string hexData(std::span<const uint8_t> bytes) {
  return hexBytes(bytes);
}
// An identifier as the tables' CobID cells write it, "0x" and upper-case digits without leading zeros
// ("0x123", "0x1ABCDEF0"): the one form of the editors, the DBC list, the monitor, the map, the report,
// konfex-cli dbc and diff. The format is shown beside it where it matters.
std::string cobIdText(uint32_t id);

// One log line without its line end: "(1700000000.123456) can0 123#DEADBEEF".
std::string logLine(const CanFrame& frame, std::string_view interfaceName);
// Reads a log line back (a trailing direction word R or T is allowed); nullopt when it is not one.
std::optional<CanFrame> parseLogLine(std::string_view line, std::string* interfaceName = nullptr);

struct BusName {
  std::string plugin;
  std::string interface;
  std::string text() const { return plugin + ":" + interface; }
  // The interface as one word for the log: the last part of a path or address ("tcp://host:1/can0" gives
  // "can0"), blanks replaced.
  std::string logName() const;
};
// "socketcan:can0", "virtualcan:tcp://127.0.0.1:35468/can0": split at the first colon; nullopt when either
// part is empty or the plugin holds anything but letters, digits, '_' and '-'.
std::optional<BusName> parseBusName(std::string_view text);

// The CAN bit rate of a configuration's ParGen.xml in bit/s, as the communication parameters editor reads it
// (1000000 when the file or the value is missing or out of range). Throws FileError for a damaged file.
uint32_t configurationBitRate(const std::filesystem::path& parGenFile);

}  // namespace konfex
