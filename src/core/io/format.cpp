/*
 * Formats numbers, bytes and IPv4 addresses as text, and fills "%1" to "%9" placeholders. The hex
 * functions all go through appendHexDigits, and both fillPlaceholders overloads share one
 * template.
 */
#include "core/io/format.h"

namespace konfex {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

template <typename Value>
std::string fill(std::string_view pattern, std::span<const Value> values) {
  std::string out;
  out.reserve(pattern.size() + 32);
  // Runs of plain text go in whole: the live marks fill thousands of these per edit.
  size_t plain = 0;
  for (size_t i = pattern.find('%'); i != std::string_view::npos && i + 1 < pattern.size();
       i = pattern.find('%', i + 1)) {
    const char next = pattern[i + 1];
    // A placeholder is replaced only when a digit 1 to 9 follows it and a value exists for that
    // digit. With two values, "%3", "%0" and "%%" are all kept as written.
    if (next < '1' || next > '9' || static_cast<size_t>(next - '1') >= values.size()) continue;
    out.append(pattern.substr(plain, i - plain));
    out += values[static_cast<size_t>(next - '1')];
    // Moves past the digit so the next search begins after it. For "%1 of %2" with {"3","5"} the
    // result is "3 of 5".
    plain = ++i + 1;
  }
  out.append(pattern.substr(plain));
  return out;
}

}  // namespace

void appendHexDigits(std::string& out, uint64_t value, int minDigits) {
  int digits = 1;
  while (digits < 16 && (value >> (4 * digits)) != 0) ++digits;
  if (digits < minDigits) digits = minDigits;
  // Digits past the 16th, which only minDigits above 16 can ask for, are written as '0'.
  for (int i = digits - 1; i >= 0; --i) out.push_back(i >= 16 ? '0' : kDigits[(value >> (4 * i)) & 0xFu]);
}

std::string hexDigits(uint64_t value, int minDigits) {
  std::string out;
  appendHexDigits(out, value, minDigits);
  return out;
}

std::string hexText(uint64_t value, int minDigits) {
  std::string out = "0x";
  appendHexDigits(out, value, minDigits);
  return out;
}

std::string hexBytes(std::span<const uint8_t> bytes, std::string_view separator) {
  std::string out;
  out.reserve(bytes.size() * (2 + separator.size()));
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += separator;
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0xFu]);
  }
  return out;
}

std::string hexBytes(std::string_view bytes, std::string_view separator) {
  return hexBytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), separator);
}

std::string ipv4Text(const uint8_t* b) {
  std::string out;
  out.reserve(15);
  for (int i = 0; i < 4; ++i) {
    if (i > 0) out.push_back('.');
    out += std::to_string(b[i]);
  }
  return out;
}

std::string fillPlaceholders(std::string_view pattern, std::span<const std::string_view> values) {
  return fill(pattern, values);
}

std::string fillPlaceholders(std::string_view pattern, std::span<const std::string> values) {
  return fill(pattern, values);
}

}  // namespace konfex
