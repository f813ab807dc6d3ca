/*
 * Tests the formatting helpers. It covers hex text of integers padded to a minimum digit count,
 * both bare and with a "0x" prefix, and appended to an existing string. It also covers hex dumps
 * of byte sequences with an optional separator, dotted IPv4 text from four bytes, and the filling
 * of numbered placeholders. Table cases print their inputs on failure.
 */
#include "core/io/format.h"

#include <gtest/gtest.h>

#include <vector>

namespace konfex {
namespace {

TEST(Format, HexNumbers) {
  struct Case {
    uint64_t value;
    int minDigits;
    const char* digits;
  };
  // The minimum only pads and never truncates: 0x1234 with 3 gives "1234", and 0 still yields one
  // digit.
  const Case cases[] = {
      {0, 1, "0"},
      {0x1F, 1, "1F"},
      {0xA, 2, "0A"},
      {0x123, 3, "123"},
      {0x7, 3, "007"},
      {0x1234, 3, "1234"},
      {0x123, 8, "00000123"},
      {0xFFFFFFFF, 8, "FFFFFFFF"},
      {0x1FFFFFFF, 1, "1FFFFFFF"},
      {0xFEDCBA9876543210u, 1, "FEDCBA9876543210"},
      {0x5, 0, "5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hexDigits(c.value, c.minDigits), c.digits) << c.value << " " << c.minDigits;
    EXPECT_EQ(hexText(c.value, c.minDigits), std::string("0x") + c.digits) << c.value << " " << c.minDigits;
  }
  std::string out = "id ";
  appendHexDigits(out, 0xBEEF, 6);
  EXPECT_EQ(out, "id 00BEEF");
}

TEST(Format, BytesAndAddresses) {
  const std::vector<uint8_t> bytes = {0x00, 0x01, 0xA0, 0xFF};
  EXPECT_EQ(hexBytes(bytes), "0001A0FF");
  EXPECT_EQ(hexBytes(bytes, " "), "00 01 A0 FF");
  EXPECT_EQ(hexBytes(std::string_view("\0\xFF\xA5", 3)), "00FFA5");
  // Empty input yields empty text with no separator.
  EXPECT_EQ(hexBytes(std::vector<uint8_t>{}, " "), "");

  EXPECT_EQ(ipv4Text({192, 168, 2, 205}), "192.168.2.205");
  EXPECT_EQ(ipv4Text({0, 0, 0, 0}), "0.0.0.0");
  const uint8_t network[12] = {10, 0, 0, 1, 255, 255, 255, 0, 255, 255, 255, 255};
  // The four bytes are read from the pointer onward, here indices 4 to 7.
  EXPECT_EQ(ipv4Text(&network[4]), "255.255.255.0");
}

TEST(Format, Placeholders) {
  struct Case {
    const char* pattern;
    const char* filled;
  };
  // Values: "a", "bb", "" (three of them).
  const Case cases[] = {
      {"%1 and %2", "a and bb"},
      {"%2%1%2", "bbabb"},
      {"[%3]", "[]"},
      {"%4 stays", "%4 stays"},  // no fourth value
      {"100% sure", "100% sure"},
      {"ends with %", "ends with %"},
      {"%%1", "%a"},
      {"%0 and %a", "%0 and %a"},
      {"", ""},
      {"no places", "no places"},
  };
  const std::vector<std::string> owned = {"a", "bb", ""};
  for (const Case& c : cases) {
    // The braced list and the owned vector must give the same result. %N is 1-based, so %0, %4, a
    // lone % or % before a letter stay literal, and "%%1" keeps one % then fills %1.
    EXPECT_EQ(fillPlaceholders(c.pattern, {"a", "bb", ""}), c.filled) << c.pattern;
    EXPECT_EQ(fillPlaceholders(c.pattern, owned), c.filled) << c.pattern;
  }
}

}  // namespace
}  // namespace konfex
