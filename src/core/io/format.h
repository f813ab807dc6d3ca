// The one spelling of each number and byte form the program writes: hexadecimal numbers, dotted IPv4
// addresses, byte strings as hex digits, and the "%1", "%2", ... placeholders of texts. Every writer of
// these forms (dump, diff, report, map, bus texts, device commands, command line) calls these.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace konfex {

// Upper-case hexadecimal digits of the value, at least minDigits of them (zeros in front):
// hexDigits(0x1F) "1F", hexDigits(0x7, 3) "007".
std::string hexDigits(uint64_t value, int minDigits = 1);
void appendHexDigits(std::string& out, uint64_t value, int minDigits = 1);
// The same with "0x" in front: hexText(0x1F) "0x1F", hexText(0x123, 8) "0x00000123".
std::string hexText(uint64_t value, int minDigits = 1);

// Each byte as two upper-case digits, with the separator between bytes: {0x01, 0xA0} gives "01A0", or
// "01 A0" with " ". No bytes give "".
std::string hexBytes(std::span<const uint8_t> bytes, std::string_view separator = {});
std::string hexBytes(std::string_view bytes, std::string_view separator = {});

// Four bytes as a dotted IPv4 address, in decimal without leading zeros: "192.168.2.205".
std::string ipv4Text(const uint8_t* fourBytes);
inline std::string ipv4Text(const std::array<uint8_t, 4>& address) {
  return ipv4Text(address.data());
}

// The pattern with "%1" to "%9" replaced by the values in order. A placeholder without a value, a "%"
// before anything else and a lone "%" at the end stay as written.
std::string fillPlaceholders(std::string_view pattern, std::span<const std::string_view> values);
std::string fillPlaceholders(std::string_view pattern, std::span<const std::string> values);
inline std::string fillPlaceholders(std::string_view pattern, std::initializer_list<std::string_view> values) {
  return fillPlaceholders(pattern, std::span<const std::string_view>(values.begin(), values.size()));
}

}  // namespace konfex
