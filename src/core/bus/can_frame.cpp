/*
 * Converts CAN frames to and from their typed `ID#DATA` text and their time-stamped log lines,
 * splits and shortens bus names, and reads a configuration's bit rate. parseFrameText is the one
 * parser. parseLogLine strips the stamp, the interface and the direction word, rewrites an
 * error-frame identifier without its mark, and hands the rest to it. frameText and logLine write
 * the forms those two read back.
 */
#include "core/bus/can_frame.h"

#include <charconv>
#include <cstdio>

#include "core/editors/editors.h"
#include "core/editors/number_text.h"
#include "core/io/files.h"
#include "core/io/format.h"
#include "core/io/text.h"
#include "core/lang/messages.h"

namespace konfex {

namespace {

// At most 8 digits, so the value always fits in 32 bits; any non-hex character fails the whole
// number, so "12G" gives nullopt.
std::optional<uint32_t> hexNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (const char c : digits) {
    const int d = hexDigit(c);
    if (d < 0) return std::nullopt;
    value = value << 4 | static_cast<uint32_t>(d);
  }
  return value;
}

Note note(std::string_view key, std::string_view text) {
  return Note{key, {std::string(text)}};
}

}  // namespace

FrameTextResult parseFrameText(std::string_view text) {
  const size_t hash = text.find('#');
  if (hash == std::string_view::npos) return {std::nullopt, note(msg::kBusFrameNoHash, text)};
  const std::string_view idPart = text.substr(0, hash);
  std::string_view dataPart = text.substr(hash + 1);
  // A second '#' straight after the first is refused with its own note.
  if (!dataPart.empty() && dataPart.front() == '#') return {std::nullopt, note(msg::kBusFrameFd, text)};

  CanFrame frame;
  const std::optional<uint32_t> id = hexNumber(idPart);
  // Only the digit count picks the format: 3 digits give a standard frame and 8 an extended one,
  // so "12" or "0123" are refused.
  if (!id || (idPart.size() != 3 && idPart.size() != 8)) return {std::nullopt, note(msg::kBusFrameBadId, text)};
  frame.extended = idPart.size() == 8;
  // Three digits reach FFF, which is above the 11-bit limit, so "800" is refused here.
  if (*id > (frame.extended ? kMaxExtendedId : kMaxStandardId)) return {std::nullopt, note(msg::kBusFrameBadId, text)};
  frame.id = *id;

  if (!dataPart.empty() && (dataPart.front() == 'R' || dataPart.front() == 'r')) {
    frame.remote = true;
    // `R` alone keeps length 0, and `R` plus one digit 0..8 sets the length; anything else is
    // refused. The data bytes stay zero.
    if (dataPart.size() == 2 && dataPart[1] >= '0' && dataPart[1] <= '8')
      frame.dlc = static_cast<uint8_t>(dataPart[1] - '0');
    else if (dataPart.size() != 1)
      return {std::nullopt, note(msg::kBusFrameBadData, text)};
    return {frame, std::nullopt};
  }
  // Two digits per byte: "DE.AD" reads DE, skips the point, then reads AD, giving length 2. A lone
  // digit, a ninth byte, or a point placed first, last or doubled fails. Empty data gives a
  // length-0 frame.
  size_t count = 0;
  for (size_t i = 0; i < dataPart.size();) {
    // A point may stand between two bytes, never first, last or twice.
    if (dataPart[i] == '.' && i > 0 && i + 1 < dataPart.size() && dataPart[i + 1] != '.') {
      ++i;
      continue;
    }
    const int high = hexDigit(dataPart[i]);
    const int low = i + 1 < dataPart.size() ? hexDigit(dataPart[i + 1]) : -1;
    if (high < 0 || low < 0 || count == 8) return {std::nullopt, note(msg::kBusFrameBadData, text)};
    frame.data[count++] = static_cast<uint8_t>(high << 4 | low);
    i += 2;
  }
  frame.dlc = static_cast<uint8_t>(count);
  return {frame, std::nullopt};
}

std::string frameText(const CanFrame& frame) {
  std::string out;
  // The class bits are kept to 29 bits and always written as 8 digits with the mark set, the form
  // parseLogLine recognises.
  if (frame.error)
    appendHexDigits(out, (frame.id & kMaxExtendedId) | kErrorFrameFlag, 8);
  else
    appendHexDigits(out, frame.id, frame.extended ? 8 : 3);
  out.push_back('#');
  if (frame.remote) {
    out.push_back('R');
    if (frame.dlc > 0) out.push_back(static_cast<char>('0' + frame.dlc));
    return out;
  }
  out += hexBytes(frame.bytes());
  return out;
}

std::string cobIdText(uint32_t id) {
  return hexText(id);
}

std::string logLine(const CanFrame& frame, std::string_view interfaceName) {
  char time[40];
  // A negative time is written as 0. Seconds are padded to 10 digits and micros to 6, so 12345678
  // us gives "(0000000012.345678) ".
  const int64_t us = frame.timeUs < 0 ? 0 : frame.timeUs;
  std::snprintf(time, sizeof time, "(%010lld.%06lld) ", static_cast<long long>(us / 1000000),
                static_cast<long long>(us % 1000000));
  std::string out = time;
  out += interfaceName;
  out.push_back(' ');
  out += frameText(frame);
  return out;
}

std::optional<CanFrame> parseLogLine(std::string_view line, std::string* interfaceName) {
  line = trim(line);
  if (line.size() < 4 || line.front() != '(') return std::nullopt;
  const size_t close = line.find(')');
  const size_t point = line.find('.');
  if (close == std::string_view::npos || point == std::string_view::npos || point > close) return std::nullopt;
  long long seconds = 0, micros = 0;
  const std::string_view secText = line.substr(1, point - 1), microText = line.substr(point + 1, close - point - 1);
  // Both parts must be consumed entirely as decimal numbers, and the fraction must have exactly 6
  // digits.
  if (std::from_chars(secText.data(), secText.data() + secText.size(), seconds).ptr !=
          secText.data() + secText.size() ||
      microText.size() != 6 ||
      std::from_chars(microText.data(), microText.data() + microText.size(), micros).ptr !=
          microText.data() + microText.size())
    return std::nullopt;
  std::string_view rest = trim(line.substr(close + 1));
  // The interface name runs up to the first blank; a line with no blank has no frame text and is
  // refused.
  const size_t blank = rest.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const std::string_view name = rest.substr(0, blank);
  std::string_view text = trim(rest.substr(blank + 1));
  // A direction word after the frame (R received, T transmitted) is read past.
  if (const size_t after = text.find(' '); after != std::string_view::npos) {
    const std::string_view word = trim(text.substr(after + 1));
    if (word != "R" && word != "T") return std::nullopt;
    text = text.substr(0, after);
  }
  // An error frame: 8 digits carrying the mark.
  const size_t hash = text.find('#');
  bool error = false;
  std::string plain;
  // Only an 8-digit identifier with the mark bit set is an error frame. The mark is removed so
  // parseFrameText accepts it, and class bits beyond 29 bits still fail. `plain` owns the
  // rewritten text that `text` then views.
  if (hash == 8) {
    const std::optional<uint32_t> raw = hexNumber(text.substr(0, 8));
    if (raw && (*raw & kErrorFrameFlag)) {
      error = true;
      plain = hexDigits(*raw & ~kErrorFrameFlag, 8) + std::string(text.substr(8));
      text = plain;
    }
  }
  FrameTextResult parsed = parseFrameText(text);
  if (!parsed.frame) return std::nullopt;
  parsed.frame->error = error;
  // The 8 digits made parseFrameText set the extended format, which an error frame does not carry.
  if (error) parsed.frame->extended = false;
  parsed.frame->timeUs = seconds * 1000000 + micros;
  if (interfaceName) *interfaceName = std::string(name);
  return parsed.frame;
}

std::string BusName::logName() const {
  std::string_view name = interface;
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  if (const size_t slash = name.rfind('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
  std::string out(name.empty() ? std::string_view("can") : name);
  for (char& c : out)
    if (static_cast<unsigned char>(c) <= ' ') c = '_';
  return out;
}

std::optional<BusName> parseBusName(std::string_view text) {
  text = trim(text);
  const size_t colon = text.find(':');
  // Only the first colon splits, so the interface may hold further colons. A colon at either end
  // leaves one part empty and fails.
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return std::nullopt;
  for (const char c : text.substr(0, colon))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return std::nullopt;
  return BusName{std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
}

uint32_t configurationBitRate(const std::filesystem::path& parGenFile) {
  static constexpr std::array<uint32_t, 10> kRates = {10000,  20000,  50000,  62500,  100000,
                                                      125000, 250000, 500000, 800000, 1000000};
  ParGenModel model;
  const LoadResult loaded = model.load(parGenFile);
  // Only a malformed file throws; any other load status falls through to the model's index.
  if (loaded.status == LoadResult::Status::Malformed) throw FileError(parGenFile, loaded.error);
  const int index = model.bitRateIndex;
  // Index 7 gives 500000.
  return index >= 0 && index <= 9 ? kRates[static_cast<size_t>(index)] : 1000000;
}

}  // namespace konfex
