// The connection a table row describes (golden Forward_Open / Forward_Close bytes), the decoding of adapter
// replies and refusals, the parsers' refusal of malformed bytes, and the connection state machine driven
// by a scripted adapter without sockets.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/editors/editors.h"
#include "core/enip/cip.h"
#include "core/enip/connection.h"
#include "core/enip/encapsulation.h"
#include "core/enip/session.h"

namespace konfex::enip {
namespace {

using Col = ConnectionsEditor::Column;

// Reads hex digit pairs into bytes and skips every other character, so spaces and groupings like
// "00000000 0000" are allowed. An odd last digit is dropped.
std::string unhex(std::string_view text) {
  std::string out;
  int nibble = -1;
  for (char c : text) {
    int v = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                   : -1;
    if (v < 0) continue;
    if (nibble < 0) {
      nibble = v;
    } else {
      out += static_cast<char>(nibble << 4 | v);
      nibble = -1;
    }
  }
  return out;
}

// Writes uppercase two-digit bytes separated by single spaces with no leading space, matching the
// golden strings. buf holds a space, two digits and the terminator.
std::string hexOf(std::string_view bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%s%02X", out.empty() ? "" : " ", c);
    out += buf;
  }
  return out;
}

// A row of the connection table with the values of a typical adapter; overrides by column.
struct RowCells {
  // Pairs of column index and text, applied after the defaults, so any pair overrides a default. A
  // later pair for the same column wins.
  std::vector<std::pair<int, std::string>> set;
};

ConnectionsEditor tableWith(const std::vector<RowCells>& rows) {
  ConnectionsEditor editor;
  Grid& g = editor.grid();
  int r = 1;
  for (const RowCells& row : rows) {
    g.setCell(r, Col::kEnable, "Y");
    g.setCell(r, Col::kIpAddress, "127.0.0.2");
    g.setCell(r, Col::kStartInput, "0");
    g.setCell(r, Col::kNumInput, "32");
    g.setCell(r, Col::kStartOutput, "0");
    g.setCell(r, Col::kNumOutput, "32");
    g.setCell(r, Col::kTimePoll, "10");
    g.setCell(r, Col::kInstanceTO, "1");
    g.setCell(r, Col::kConnPointTO, "100");
    g.setCell(r, Col::kInstanceOT, "1");
    g.setCell(r, Col::kConnPointOT, "101");
    g.setCell(r, Col::kDimHeaderTO, "Default");
    g.setCell(r, Col::kDimHeaderOT, "Default");
    for (const auto& [c, text] : row.set) g.setCell(r, c, text);
    ++r;
  }
  return editor;
}

ConnectionPlan planOf(const RowCells& row) {
  const auto editor = tableWith({row});
  const RowPlan p = planRow(editor.grid(), 1);
  // Throws with the planner's own text, so a golden case fails with the reason rather than an
  // empty optional.
  if (!p.plan) throw std::runtime_error("row not planned: " + p.problem->text);
  return *p.plan;
}

// ---- The row rule, as golden bytes ----

struct GoldenCase {
  const char* name;
  RowCells row;
  const char* path;
  uint32_t otSize, toSize;
  bool large;
  const char* forwardOpenData;  // after the service and the Connection Manager path
};

class ForwardOpenGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(ForwardOpenGolden, RowGivesTheseBytes) {
  const GoldenCase& c = GetParam();
  const ConnectionPlan plan = planOf(c.row);
  EXPECT_EQ(hexOf(plan.path), c.path);
  // The sizes add the header bytes to the data. With the defaults, T>O is 32 + 2 = 34 and O>T is
  // 32 + 2 + 4 = 38. With format 3 on O>T the size is just 2. Start Input 4 + Num Input 8 gives
  // T>O 12 + 2 = 14.
  EXPECT_EQ(plan.ot.size, c.otSize);
  EXPECT_EQ(plan.to.size, c.toSize);
  EXPECT_EQ(plan.large, c.large);
  // Serial 0x0102, originator serial 0x0A0B0C0D and T>O id 0x11223344 show up little-endian in
  // FO_HEAD.
  const ForwardOpenRequest q = plan.forwardOpen(0x0102, 0x0A0B0C0D, 0x11223344);
  const std::string bytes = buildForwardOpen(q);
  const std::string head = c.large ? "5B 02 20 06 24 01" : "54 02 20 06 24 01";
  EXPECT_EQ(hexOf(bytes), head + " " + c.forwardOpenData);
  // What the simulated adapter reads back is what was meant.
  const RouterRequest parsed = parseRouterRequest(bytes);
  EXPECT_EQ(parseForwardOpenData(parsed.service, parsed.data), q);
}

// Common part: ticks 0A 05, O>T id 0, T>O id 11223344, serial 0102, vendor FFFF, originator serial
// 0A0B0C0D, multiplier 2, RPI 10 ms = 0x2710.
#define FO_HEAD "0A 05 00 00 00 00 44 33 22 11 02 01 FF FF 0D 0C 0B 0A 02 00 00 00"
// Network parameters are little-endian with the size in the low bits: "26 48" carries 0x26 = 38
// and "22 48" carries 34. A poll time of 100 ms becomes 100000 µs, written "A0 86 01 00". Instance
// 300 = 0x012C needs a 16-bit segment, written "25 00 2C 01", which pushes the path to 7 words.
// When the two directions use different instances, each connection point gets its own instance
// segment. More than 511 input bytes switches to Large_Forward_Open, with 32-bit parameters
// carrying 0x25A = 602.
INSTANTIATE_TEST_SUITE_P(
    EnipRows, ForwardOpenGolden,
    ::testing::Values(
        GoldenCase{"Defaults",
                   {},
                   "20 04 24 01 2C 65 2C 64",
                   38,
                   34,
                   false,
                   FO_HEAD " 10 27 00 00 26 48 10 27 00 00 22 48 01 04 20 04 24 01 2C 65 2C 64"},
        GoldenCase{"SixteenBitSegments",
                   {{{Col::kInstanceOT, "300"},
                     {Col::kInstanceTO, "300"},
                     {Col::kConnPointOT, "0x1234"},
                     {Col::kConnPointTO, "256"}}},
                   "20 04 25 00 2C 01 2D 00 34 12 2D 00 00 01",
                   38,
                   34,
                   false,
                   FO_HEAD " 10 27 00 00 26 48 10 27 00 00 22 48 01 07 20 04 25 00 2C 01 2D 00 34 12 2D 00 00 01"},
        GoldenCase{"OtherTOInstance",
                   {{{Col::kInstanceOT, "5"},
                     {Col::kConnPointOT, "100"},
                     {Col::kInstanceTO, "6"},
                     {Col::kConnPointTO, "101"}}},
                   "20 04 24 05 2C 64 24 06 2C 65",
                   38,
                   34,
                   false,
                   FO_HEAD " 10 27 00 00 26 48 10 27 00 00 22 48 01 05 20 04 24 05 2C 64 24 06 2C 65"},
        GoldenCase{"ModelessBothWays",
                   {{{Col::kDimHeaderOT, "0"}, {Col::kDimHeaderTO, "0"}}},
                   "20 04 24 01 2C 65 2C 64",
                   34,
                   34,
                   false,
                   FO_HEAD " 10 27 00 00 22 48 10 27 00 00 22 48 01 04 20 04 24 01 2C 65 2C 64"},
        GoldenCase{"ZeroLengthIdleAndRunIdleInputs",
                   {{{Col::kDimHeaderOT, "1"}, {Col::kDimHeaderTO, "4"}}},
                   "20 04 24 01 2C 65 2C 64",
                   34,
                   38,
                   false,
                   FO_HEAD " 10 27 00 00 22 48 10 27 00 00 26 48 01 04 20 04 24 01 2C 65 2C 64"},
        GoldenCase{
            "HeartbeatOutputs",
            {{{Col::kDimHeaderOT, "3"}, {Col::kStartInput, "4"}, {Col::kNumInput, "8"}, {Col::kTimePoll, "100"}}},
            "20 04 24 01 2C 65 2C 64",
            2,
            14,
            false,
            FO_HEAD " A0 86 01 00 02 48 A0 86 01 00 0E 48 01 04 20 04 24 01 2C 65 2C 64"},
        GoldenCase{"LargeWhenInputsExceed511",
                   {{{Col::kNumInput, "600"}}},
                   "20 04 24 01 2C 65 2C 64",
                   38,
                   602,
                   true,
                   FO_HEAD " 10 27 00 00 26 00 00 48 10 27 00 00 5A 02 00 48 01 04 20 04 24 01 2C 65 2C 64"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(EnipRow, ForwardCloseCarriesTheSameIdentifiersAndPath) {
  const ConnectionPlan plan = planOf({});
  // Same serial, vendor and originator serial as the open, then a path length of 4 words, a zero
  // byte, and the same 8-byte path.
  EXPECT_EQ(hexOf(buildForwardClose(plan.forwardClose(0x0102, 0x0A0B0C0D))),
            "4E 02 20 06 24 01 0A 05 02 01 FF FF 0D 0C 0B 0A 04 00 20 04 24 01 2C 65 2C 64");
}

TEST(EnipRow, RowsThatCannotBeTestedSayWhy) {
  struct Case {
    const char* name;
    RowCells row;
    RowProblem::Kind kind;
    int column;
  };
  // Formats 2 and 7 are recognised values the planner cannot test. Header 8 is simply an invalid
  // cell. Start Input 65535 plus 100 overflows, and that problem is blamed on Num Input.
  const Case cases[] = {
      {"format 2", {{{Col::kDimHeaderOT, "2"}}}, RowProblem::Kind::UnknownFormat, Col::kDimHeaderOT},
      {"format 7", {{{Col::kDimHeaderTO, "7"}}}, RowProblem::Kind::UnknownFormat, Col::kDimHeaderTO},
      {"header 8", {{{Col::kDimHeaderTO, "8"}}}, RowProblem::Kind::BadCell, Col::kDimHeaderTO},
      {"address", {{{Col::kIpAddress, "127.0.0"}}}, RowProblem::Kind::BadCell, Col::kIpAddress},
      {"this PC", {{{Col::kIpAddress, "0.0.0.0"}}}, RowProblem::Kind::BadCell, Col::kIpAddress},
      {"broadcast", {{{Col::kIpAddress, "255.255.255.255"}}}, RowProblem::Kind::BadCell, Col::kIpAddress},
      {"poll 0", {{{Col::kTimePoll, "0"}}}, RowProblem::Kind::BadCell, Col::kTimePoll},
      {"size", {{{Col::kStartInput, "65535"}, {Col::kNumInput, "100"}}}, RowProblem::Kind::TooLarge, Col::kNumInput},
  };
  for (const Case& c : cases) {
    const auto editor = tableWith({c.row});
    const RowPlan p = planRow(editor.grid(), 1);
    ASSERT_FALSE(p.plan) << c.name;
    EXPECT_EQ(p.problem->kind, c.kind) << c.name;
    EXPECT_EQ(p.problem->column, c.column) << c.name << ": " << p.problem->text;
  }
}

TEST(EnipRow, TableCoversEnabledRowsOfTheExtentWithTheImagesOffsets) {
  auto editor =
      tableWith({{{{Col::kNumInput, "10"}, {Col::kNumOutput, "3"}}},
                 {{{Col::kEnable, "N"}, {Col::kNumInput, "7"}}},
                 {{{Col::kNumInput, "6"}, {Col::kIpAddress, "127.0.0.3"}}},
                 {{{Col::kEnable, " y "}, {Col::kNumInput, "5"}}},  // the compiler counts it; the editor does not
                 {},
                 {{{Col::kIpAddress, " "}}},
                 {}});
  // Only enabled rows are planned. Row 6 has a blank address and ends the table, so row 7 is never
  // looked at.
  const auto plans = planConnections(editor.grid());
  ASSERT_EQ(plans.size(), 3u);  // rows 1, 3 and 5; row 6 ends the table
  EXPECT_EQ(plans[0].row, 1);
  EXPECT_EQ(plans[1].row, 3);
  EXPECT_EQ(plans[1].plan->inputOffset, 10u);  // row 2 is disabled and adds nothing
  EXPECT_EQ(plans[1].plan->outputOffset, 3u);
  EXPECT_EQ(plans[1].plan->addressText, "127.0.0.3");
  EXPECT_EQ(plans[2].row, 5);
  EXPECT_EQ(plans[2].plan->inputOffset, 21u);  // 10 + 6 + 5
  const int only[] = {2};
  const auto selected = planConnections(editor.grid(), only);
  ASSERT_EQ(selected.size(), 1u);
  // A selection of one row keeps the offset it has in the whole table, 10 rather than 0.
  EXPECT_EQ(selected[0].plan->inputOffset, 10u);
}

// ---- Replies and refusals ----

std::string failureReply(uint8_t gen, std::vector<uint16_t> words) {
  // The first word becomes the extended status and any further words become additional status. The
  // serials match what the Driven sessions send.
  ForwardOpenFailure f;
  f.generalStatus = gen;
  if (!words.empty()) {
    f.extendedStatus = words[0];
    f.moreStatus.assign(words.begin() + 1, words.end());
  }
  f.connectionSerial = 0x0102;
  f.vendorId = kOriginatorVendorId;
  f.originatorSerial = 7;
  return buildForwardOpenFailure(service::kForwardOpen, f);
}

TEST(EnipReply, RefusalsReadInTheRowsTerms) {
  struct Case {
    const char* name;
    RowCells row;
    std::string reply;
    std::optional<uint32_t> expected;
    std::optional<int> fixColumn;
    uint32_t fixValue;
    const char* says;
  };
  // The figure after 0x0128 is the adapter's T>O size including the 2-byte sequence count, so 34
  // means 32 data bytes. Num Input becomes 32, or 28 after a Start Input of 4. For 0x0127, 22 − 2
  // − 4 (run/idle header) leaves 16. If the start lies beyond the data, or no figure is given, no
  // fix is offered. A configuration size figure is reported but leads to no fix.
  const Case cases[] = {
      {"inputs too few",
       {{{Col::kNumInput, "16"}}},
       failureReply(1, {0x0128, 34}),
       34,
       Col::kNumInput,
       32,
       "the adapter produces 32 data bytes; this row asks for Start Input 0 + Num Input 16"},
      {"inputs with start",
       {{{Col::kStartInput, "4"}, {Col::kNumInput, "4"}}},
       failureReply(1, {0x0128, 34}),
       34,
       Col::kNumInput,
       28,
       "Num Input 28 fits"},
      {"outputs with header",
       {{{Col::kNumOutput, "8"}}},
       failureReply(1, {0x0127, 22}),
       22,
       Col::kNumOutput,
       16,
       "the adapter consumes 16 data bytes; this row asks for Start Output 0 + Num Output 8"},
      {"start beyond data",
       {{{Col::kStartInput, "40"}, {Col::kNumInput, "1"}}},
       failureReply(1, {0x0128, 34}),
       34,
       std::nullopt,
       0,
       "Start Input lies beyond"},
      {"size without figure", {}, failureReply(1, {0x0128}), std::nullopt, std::nullopt, 0, "did not say"},
      {"configuration size", {}, failureReply(1, {0x0126, 4}), 4, std::nullopt, 0, "4 bytes of configuration data"},
      {"owner",
       {},
       failureReply(1, {0x0106}),
       std::nullopt,
       std::nullopt,
       0,
       "another scanner owns this connection — if it is the gateway, these parameters work"},
      {"connection point",
       {},
       failureReply(1, {0x012A}),
       std::nullopt,
       std::nullopt,
       0,
       "0x01/0x012A Invalid consuming application path"},
      {"general only", {}, failureReply(0x08, {}), std::nullopt, std::nullopt, 0, "0x08 Service not supported"},
      {"path segment", {}, failureReply(0x04, {}), std::nullopt, std::nullopt, 0, "0x04 Path segment error"},
  };
  for (const Case& c : cases) {
    const ConnectionPlan plan = planOf(c.row);
    const ForwardOpenReply reply = parseForwardOpenReply(service::kForwardOpen, c.reply);
    ASSERT_FALSE(reply.success) << c.name;
    const Refusal refusal = refusalOf(reply.failure);
    EXPECT_EQ(refusal.expectedSize, c.expected) << c.name;
    // A fix is offered only when the refusal names a size and the row's start still fits inside
    // it.
    const auto fix = sizeFix(plan, refusal);
    EXPECT_EQ(fix.has_value(), c.fixColumn.has_value()) << c.name;
    if (fix && c.fixColumn) {
      EXPECT_EQ(fix->column, *c.fixColumn) << c.name;
      EXPECT_EQ(fix->value, c.fixValue) << c.name;
    }
    EXPECT_NE(explainRefusal(plan, refusal).find(c.says), std::string::npos)
        << c.name << ": " << explainRefusal(plan, refusal);
  }
}

TEST(EnipReply, ARefusalPointsAtTheCellItsStatusNames) {
  const struct {
    std::optional<uint16_t> extended;
    int column;
  } cases[] = {
      {std::nullopt, Col::kIpAddress}, {0x0111, Col::kTimePoll},    {0x0112, Col::kTimePoll},
      {0x0127, Col::kNumOutput},       {0x0128, Col::kNumInput},    {0x0117, Col::kConnPointOT},
      {0x012A, Col::kConnPointOT},     {0x012B, Col::kConnPointTO}, {0x0106, Col::kIpAddress},
  };
  // No extended status points at the address. Otherwise each status points at the cell it
  // concerns: poll time, Num Input or Num Output, or a connection point.
  for (const auto& c : cases) {
    Refusal refusal;
    refusal.generalStatus = 0x01;
    refusal.extendedStatus = c.extended;
    EXPECT_EQ(refusedColumn(refusal), c.column) << (c.extended ? *c.extended : 0);
  }
}

TEST(EnipReply, EveryStatusTheTestReportsHasAName) {
  const uint16_t ext[] = {0x0100, 0x0103, 0x0106, 0x0107, 0x0108, 0x0109, 0x0110, 0x0111, 0x0112, 0x0113, 0x0114,
                          0x0115, 0x0116, 0x0117, 0x011C, 0x011F, 0x0120, 0x0121, 0x0122, 0x0123, 0x0124, 0x0126,
                          0x0127, 0x0128, 0x0129, 0x012A, 0x012B, 0x0132, 0x0203, 0x0204, 0x0315};
  for (uint16_t e : ext) EXPECT_FALSE(extendedStatusName(e).empty()) << std::hex << e;
  for (uint8_t g : {0x04, 0x08, 0x13, 0x15}) EXPECT_FALSE(generalStatusName(g).empty()) << int(g);
  // An unnamed extended status falls back to the general status name, in the form "0xGG/0xEEEE
  // name".
  EXPECT_EQ(statusText(0x01, 0x0999), "0x01/0x0999 Connection failure");
}

TEST(EnipReply, SuccessRoundTripsAndMalformedRepliesAreRefused) {
  ForwardOpenSuccess s{0x1000, 0x2000, 0x0102, kOriginatorVendorId, 7, 10000, 20000, {}};
  const std::string good = buildForwardOpenSuccess(service::kForwardOpen, s);
  const auto reply = parseForwardOpenReply(service::kForwardOpen, good);
  ASSERT_TRUE(reply.success);
  EXPECT_EQ(*reply.success, s);

  std::string tooLong = good + "x";
  std::string otherService = good;
  otherService[0] = static_cast<char>(0xCE);
  // Each of these must be refused: one byte short, one byte extra, a reply to a different service,
  // a truncated header, and an empty reply.
  const std::string bad[] = {good.substr(0, good.size() - 1), tooLong, otherService, good.substr(0, 3), ""};
  for (const std::string& b : bad) {
    EXPECT_THROW(parseForwardOpenReply(service::kForwardOpen, b), ProtocolError) << hexOf(b);
  }
  // A refusal cut short still tells its status.
  const auto cut = parseForwardOpenReply(service::kForwardOpen, unhex("D4 00 01 01 27 01"));
  ASSERT_FALSE(cut.success);
  EXPECT_EQ(cut.failure.extendedStatus, 0x0127);
}

// ---- Parsers of received bytes ----

TEST(EnipParse, MalformedBytesAreRefusedWithAReason) {
  struct Case {
    const char* name;
    std::function<void()> parse;
  };
  const std::string identity = buildListIdentityReply(Identity{});
  const Case cases[] = {
      {"header only half", [] { parseMessage(unhex("65 00 04 00")); }},
      {"length beyond data",
       [] { parseMessage(unhex("65 00 04 00 00000000 00000000 0000000000000000 00000000 0100")); }},
      {"cpf count beyond items", [] { parseCpf(unhex("02 00 00 00 00 00")); }},
      {"cpf item length beyond data", [] { parseCpf(unhex("01 00 B2 00 09 00 01 02")); }},
      {"cpf trailing bytes", [] { parseCpf(unhex("01 00 00 00 00 00 FF")); }},
      {"cpf absurd count", [] { parseCpf(unhex("FF FF")); }},
      {"identity cut", [&] { parseListIdentityReply(identity.substr(0, identity.size() - 1)); }},
      {"identity name beyond item",
       [] { parseListIdentityReply(buildMessage(command::kListIdentity, 0, unhex("01 00 0C 00 01 00 01"))); }},
      {"io one item", [] { parseIoPacket(unhex("01 00 02 80 08 00 01 00 00 00 01 00 00 00"), false); }},
      {"io wrong size",
       [] {
         // The caller expects 10 data bytes but the packet carries 4.
         parseIoPacket(buildIoPacket(IoPacket{1, 1, 1, std::nullopt, "abcd"}), false, 10);
       }},
      {"io header cut",
       [] {
         // With a run/idle header expected, 2 data bytes are too few to hold the 4-byte header.
         parseIoPacket(buildIoPacket(IoPacket{1, 1, 1, std::nullopt, "ab"}), true);
       }},
      {"register refused",
       [] {
         // A nonzero encapsulation status means the registration was refused.
         parseRegisterSessionReply(
             parseMessage(buildMessage(command::kRegisterSession, 5, unhex("01 00 00 00"), 0, 0x69)));
       }},
      {"register without session",
       [] {
         // A reply that grants session 0 gives no usable session.
         parseRegisterSessionReply(parseMessage(buildMessage(command::kRegisterSession, 0, unhex("01 00 00 00"))));
       }},
      {"rr data three items",
       [] {
         // A SendRRData reply must carry exactly two items, an address item and a data item.
         const CpfItem items[] = {{0, {}}, {0xB2, "x"}, {0xB2, "y"}};
         parseSendRRData(parseMessage(buildMessage(command::kSendRRData, 1, unhex("00000000 0000") + buildCpf(items))));
       }},
      {"path not logical", [] { parseLogicalPath(unhex("91 02 41 42")); }},
      {"path cut", [] { parseLogicalPath(unhex("25 00 01")); }},
  };
  for (const Case& c : cases) EXPECT_THROW(c.parse(), ProtocolError) << c.name;
}

TEST(EnipParse, FramerCutsMessagesAndRefusesAnAbsurdLength) {
  StreamFramer framer;
  const std::string a = buildRegisterSession(1);
  const std::string b = buildUnRegisterSession(9);
  const std::string both = a + b;
  // Five bytes are less than a header, so no message is ready yet.
  framer.feed(both.substr(0, 5));
  EXPECT_FALSE(framer.next());
  framer.feed(both.substr(5));
  // One feed can hold several messages, and next() returns them in order.
  EXPECT_EQ(framer.next()->header.command, command::kRegisterSession);
  EXPECT_EQ(framer.next()->header.session, 9u);
  EXPECT_FALSE(framer.next());
  // A length of 0xFFFF is refused as soon as the header arrives rather than buffered.
  EXPECT_THROW(framer.feed(unhex("6F 00 FF FF") + std::string(20, '\0')), ProtocolError);
}

TEST(EnipParse, IdentityAndIoPacketsRoundTrip) {
  Identity id;
  id.socketAddress = {127, 0, 0, 2};
  id.vendorId = 0x1234;
  id.deviceType = 12;
  id.productCode = 77;
  id.revisionMajor = 2;
  id.revisionMinor = 5;
  id.status = 0x0030;
  id.serialNumber = 0xDEADBEEF;
  id.productName = "Valve island";
  id.state = 3;
  EXPECT_EQ(parseListIdentityReply(buildListIdentityReply(id)), id);

  // A run/idle header is present, and 9 is the expected data size including it.
  const IoPacket withHeader{0x55, 9, 3, 1u, std::string("\x01\x02\x03", 3)};
  EXPECT_EQ(parseIoPacket(buildIoPacket(withHeader), true, 9), withHeader);
  const IoPacket bare{0x55, 10, 4, std::nullopt, ""};
  EXPECT_EQ(parseIoPacket(buildIoPacket(bare), true, 9), bare);  // zero-length: idle / heartbeat
}

// ---- The state machine with a scripted adapter ----

struct Driven {
  ConnectionPlan plan;
  ConnectionSession session;
  // The session sees time only through this value, which advance() and the scripts move forward.
  TimePoint now = TimePoint{} + std::chrono::hours(1);
  std::vector<ConnectionSession::Action> log;

  // plan is declared before session, so it is built first and then handed to the session.
  Driven(const RowCells& row, Mode mode) : plan(planOf(row)), session(plan, mode, options()) {}
  static SessionOptions options() {
    SessionOptions o;
    // Fixed identifiers let replies built by failureReply, accept and input match what the session
    // sent.
    o.connectionSerial = 0x0102;
    o.originatorSerial = 7;
    o.toConnectionId = 0x7000;
    return o;
  }
  // Every action is also logged, so count and sentForwardClose see the whole run even after
  // several takes.
  std::vector<ConnectionSession::Action> take() {
    auto a = session.takeActions();
    log.insert(log.end(), a.begin(), a.end());
    return a;
  }
  void advance(milliseconds d) {
    now += d;
    session.tick(now);
  }
  // Start, connect and register; returns the Forward_Open request the machine sent.
  ForwardOpenRequest openUpToForwardOpen() {
    session.start(now);
    session.connected(now);
    auto a = take();
    // The last action after connecting is the RegisterSession request. The reply grants session 42
    // and echoes its context.
    const Message reg = parseMessage(a.back().bytes);
    EXPECT_EQ(reg.header.command, command::kRegisterSession);
    session.tcpReceived(buildMessage(command::kRegisterSession, 42, unhex("01 00 00 00"), reg.header.context), now);
    a = take();
    // Once registered, the only action is the SendRRData that carries the Forward_Open.
    EXPECT_EQ(a.size(), 1u);
    const RouterRequest rq = parseRouterRequest(parseSendRRData(parseMessage(a[0].bytes)));
    return parseForwardOpenData(rq.service, rq.data);
  }
  void reply(std::string routerReply, uint32_t session_ = 42) {
    const CpfItem items[] = {{item::kNullAddress, {}}, {item::kUnconnectedData, std::move(routerReply)}};
    // The zero interface handle and timeout come before the item list. The session defaults to the
    // registered 42.
    session.tcpReceived(buildMessage(command::kSendRRData, session_, unhex("00000000 0000") + buildCpf(items)), now);
  }
  void accept(const ForwardOpenRequest& q, uint32_t api = 10000) {
    // The adapter picks O>T id 0x9000 and echoes the request's T>O id and serials, so the session
    // accepts the reply as its own. The API is the same in both directions.
    reply(buildForwardOpenSuccess(
        q.large ? service::kLargeForwardOpen : service::kForwardOpen,
        {0x9000, q.toConnectionId, q.connectionSerial, q.vendorId, q.originatorSerial, api, api, {}}));
  }
  void input(uint32_t seq, std::string data, Ipv4 from = {127, 0, 0, 2}, uint32_t id = 0x7000) {
    // By default the packet comes from the adapter's address with the agreed T>O id 0x7000, and
    // seq fills both sequence numbers.
    session.udpReceived(buildIoPacket(IoPacket{id, seq, static_cast<uint16_t>(seq), std::nullopt, std::move(data)}),
                        from, now);
  }
  int count(ConnectionSession::Action::Kind kind) const {
    int n = 0;
    for (const auto& a : log) n += a.kind == kind;
    return n;
  }
  bool sentForwardClose() const {
    // Only TCP sends are parsed, because UDP actions carry I/O packets, not encapsulation
    // messages.
    for (const auto& a : log) {
      if (a.kind != ConnectionSession::Action::Kind::SendTcp) continue;
      const Message m = parseMessage(a.bytes);
      if (m.header.command == command::kSendRRData &&
          parseRouterRequest(parseSendRRData(m)).service == service::kForwardClose) {
        return true;
      }
    }
    return false;
  }
};

TEST(EnipSession, AcceptedTestCountsInputsSendsOnlyIdleOutputsAndCloses) {
  Driven d({}, Mode::Test);
  const ForwardOpenRequest q = d.openUpToForwardOpen();
  EXPECT_EQ(q.toConnectionId, 0x7000u);
  d.accept(q);
  ASSERT_EQ(d.session.phase(), Phase::Open);
  const std::string data(32, '\x05');
  for (uint32_t i = 1; i <= 5; ++i) {
    d.input(i, data);
    // The fifth input ends the test with no further tick, so the session is already closing when
    // the loop ends.
    if (i < 5) d.advance(milliseconds(10));
  }
  EXPECT_EQ(d.session.phase(), Phase::Closing);
  d.take();
  EXPECT_TRUE(d.sentForwardClose());
  d.reply(buildForwardCloseReply(d.plan.forwardClose(0x0102, 7)));
  d.take();
  EXPECT_TRUE(d.session.done());
  EXPECT_EQ(d.session.result().outcome, Outcome::Accepted);
  EXPECT_TRUE(d.session.result().closed);
  EXPECT_EQ(d.session.result().inputPackets, 5u);
  // The adapter's T>O API from accept is recorded.
  EXPECT_EQ(d.session.result().toApiUs, 10000u);
  // Every output packet was idle: run/idle header with the run bit clear, 32 zero bytes.
  int outputs = 0;
  for (const auto& a : d.log) {
    if (a.kind != ConnectionSession::Action::Kind::SendUdp) continue;
    const IoPacket p = parseIoPacket(a.bytes, true, d.plan.ot.size);
    // Outputs use the O>T id the adapter chose in accept.
    EXPECT_EQ(p.connectionId, 0x9000u);
    EXPECT_EQ(p.runIdle, 0u);
    EXPECT_EQ(p.data, std::string(32, '\0'));
    ++outputs;
  }
  // Outputs follow the ticks 10 ms apart, so the four advances give at least four.
  EXPECT_GE(outputs, 4);
  EXPECT_EQ(d.count(ConnectionSession::Action::Kind::CloseTcp), 1);
}

TEST(EnipSession, OutcomesOtherThanAcceptance) {
  using K = ConnectionSession::Action::Kind;
  struct Case {
    const char* name;
    RowCells row;
    Mode mode;
    std::function<void(Driven&)> script;
    Outcome outcome;
    const char* says;
    bool forwardClose;
  };
  const Case cases[] = {
      {"no answer",
       {},
       Mode::Test,
       [](Driven& d) {
         d.session.start(d.now);
         // 2000 ms without connected() ends the attempt.
         d.advance(milliseconds(2000));
       },
       Outcome::NoAnswer,
       "no answer on TCP 44818 within 2000 ms",
       false},
      {"connection refused",
       {},
       Mode::Test,
       [](Driven& d) {
         d.session.start(d.now);
         d.session.connectFailed("Connection refused", d.now);
       },
       Outcome::NoAnswer,
       "Connection refused",
       false},
      {"closed before answering",
       {},
       Mode::Test,
       [](Driven& d) {
         d.session.start(d.now);
         d.session.connected(d.now);
         d.session.tcpClosed(d.now);
       },
       Outcome::NoAnswer,
       "closed the TCP connection",
       false},
      {"no reply to forward open",
       {},
       Mode::Test,
       [](Driven& d) {
         d.openUpToForwardOpen();
         // 2001 ms with no Forward_Open reply.
         d.advance(milliseconds(2001));
       },
       Outcome::NoAnswer,
       "no reply to the Forward_Open",
       false},
      {"refused size",
       {{{Col::kNumInput, "16"}}},
       Mode::Test,
       [](Driven& d) {
         d.openUpToForwardOpen();
         d.reply(failureReply(1, {0x0128, 34}));
       },
       Outcome::Refused,
       "produces 32 data bytes",
       false},
      {"reply for another session",
       {},
       Mode::Test,
       [](Driven& d) {
         d.accept(d.openUpToForwardOpen());  // fine, then a stray close reply for session 43
         d.session.cancel(d.now);
       },
       Outcome::Cancelled,
       "cancelled",
       true},
      {"foreign session",
       {},
       Mode::Test,
       [](Driven& d) {
         d.openUpToForwardOpen();
         // The session number differs from the registered 42, so the reply is rejected as bad.
         d.reply(failureReply(1, {0x0128, 34}), 43);
       },
       Outcome::BadReply,
       "session 43",
       false},
      {"garbage",
       {},
       Mode::Test,
       [](Driven& d) {
         d.openUpToForwardOpen();
         // A declared length of 0x7FFF is rejected, so the session ends as a bad reply rather than
         // waiting.
         d.session.tcpReceived(unhex("6F 00 FF 7F") + std::string(20, '\0'), d.now);
       },
       Outcome::BadReply,
       "exceeds",
       false},
      {"reply for another connection",
       {},
       Mode::Test,
       [](Driven& d) {
         ForwardOpenRequest q = d.openUpToForwardOpen();
         // The reply echoes a serial the session never used, so it is for another connection.
         q.connectionSerial = 0x0999;
         d.accept(q);
       },
       Outcome::BadReply,
       "another connection",
       false},
      {"no input",
       {},
       Mode::Test,
       [](Driven& d) {
         d.accept(d.openUpToForwardOpen());
         // 40 ticks of 10 ms bring no input, which ends the test and sends Forward_Close.
         for (int i = 0; i < 40; ++i) d.advance(milliseconds(10));
         d.advance(milliseconds(1000));  // no reply to the Forward_Close either
       },
       Outcome::AcceptedNoInput,
       "UDP 2222",
       true},
      {"a long poll time ends within 10 s",
       {{{Col::kTimePoll, "100000"}}},
       Mode::Test,
       [](Driven& d) {
         // The adapter grants a 100 s API, yet the test still closes after 10 s. At 9999 ms it is
         // still open, and one more millisecond closes it.
         d.accept(d.openUpToForwardOpen(), 100000000);
         d.advance(milliseconds(9999));
         EXPECT_EQ(d.session.phase(), Phase::Open);
         d.advance(milliseconds(1));
         d.advance(milliseconds(1000));
       },
       Outcome::AcceptedNoInput,
       "UDP 2222",
       true},
      {"inputs from elsewhere do not count",
       {},
       Mode::Test,
       [](Driven& d) {
         d.accept(d.openUpToForwardOpen());
         // A foreign sender, a foreign connection id and 31 bytes instead of 32 are each ignored,
         // so no input is ever counted.
         d.input(1, std::string(32, 'x'), {127, 0, 0, 9});
         d.input(2, std::string(32, 'x'), {127, 0, 0, 2}, 0x7001);
         d.input(3, std::string(31, 'x'));
         for (int i = 0; i < 40; ++i) d.advance(milliseconds(10));
         d.advance(milliseconds(1000));  // no reply to the Forward_Close either
       },
       Outcome::AcceptedNoInput,
       "UDP 2222",
       true},
      {"modeless outputs",
       {{{Col::kDimHeaderOT, "0"}}},
       Mode::Test,
       [](Driven& d) { d.accept(d.openUpToForwardOpen()); },
       Outcome::Pending,
       "closed at once without sending outputs",
       true},
      {"watch of modeless outputs",
       {{{Col::kDimHeaderOT, "0"}}},
       Mode::Watch,
       [](Driven& d) { d.session.start(d.now); },
       Outcome::WatchRefused,
       "no idle form",
       false},
      {"watch dropped",
       {},
       Mode::Watch,
       [](Driven& d) {
         d.accept(d.openUpToForwardOpen());
         d.input(1, std::string(32, 'x'));
         // After one input, 15 ticks of 10 ms still leave the connection open.
         for (int i = 0; i < 15; ++i) d.advance(milliseconds(10));
         EXPECT_EQ(d.session.phase(), Phase::Open);
         d.advance(milliseconds(10));  // 160 ms = 16 x RPI without inputs
       },
       Outcome::Dropped,
       "time-out",
       true},
      {"watch stopped",
       {},
       Mode::Watch,
       [](Driven& d) {
         d.accept(d.openUpToForwardOpen());
         d.session.stop(d.now);
         d.advance(milliseconds(1000));  // no close reply: gives up waiting
       },
       Outcome::Stopped,
       "closed with Forward_Close",
       true},
  };
  for (const Case& c : cases) {
    Driven d(c.row, c.mode);
    c.script(d);
    d.take();
    const SessionResult& r = d.session.result();
    if (c.outcome == Outcome::Pending) {  // modeless test: closing, then accepted without a reply
      EXPECT_EQ(d.session.phase(), Phase::Closing) << c.name;
      d.advance(milliseconds(1000));
      d.take();
      EXPECT_EQ(r.outcome, Outcome::Accepted) << c.name;
      EXPECT_TRUE(r.outputsSkipped) << c.name;
      EXPECT_EQ(d.count(K::SendUdp), 0) << c.name;
    } else {
      EXPECT_EQ(r.outcome, c.outcome) << c.name << ": " << r.detail;
    }
    EXPECT_TRUE(d.session.done()) << c.name;
    EXPECT_NE(r.detail.find(c.says), std::string::npos) << c.name << ": " << r.detail;
    EXPECT_EQ(d.sentForwardClose(), c.forwardClose) << c.name;
    // A finished session leaves no deadline.
    EXPECT_FALSE(d.session.nextDeadline()) << c.name;
    // After the end, nothing a peer sends makes the machine act again.
    d.reply(failureReply(1, {0x0100}));
    d.input(99, std::string(32, 'z'));
    EXPECT_TRUE(d.session.takeActions().empty()) << c.name;
  }
}

TEST(EnipSession, WatchMeasuresRateGapsAndChanges) {
  // Num Input 4 with header format 4 gives 4-byte inputs that carry a run/idle header.
  Driven d({{{Col::kNumInput, "4"}, {Col::kDimHeaderTO, "4"}}}, Mode::Watch);
  d.accept(d.openUpToForwardOpen());
  const auto send = [&](uint32_t seq, std::string data, uint32_t runIdle) {
    d.session.udpReceived(buildIoPacket(IoPacket{0x7000, seq, static_cast<uint16_t>(seq), runIdle, std::move(data)}),
                          {127, 0, 0, 2}, d.now);
  };
  const TimePoint t0 = d.now;
  send(1, std::string("\x00\x00\x00\x00", 4), 1);
  for (uint32_t seq = 2; seq <= 100; ++seq) {
    // The packets skipped here leave 98 received and 2 lost.
    if (seq == 50 || seq == 51) continue;  // two lost
    d.now = t0 + milliseconds(10 * (seq - 1));
    d.session.tick(d.now);
    send(seq, std::string(seq >= 90 ? "\x00\x07\x00\x00" : "\x00\x00\x00\x00", 4), 1);
  }
  // A repeated sequence number is ignored, so its different data never replaces the latest data.
  send(100, std::string(4, '\x09'), 1);  // a duplicate is not new
  const InputStats s = d.session.inputs(d.now);
  EXPECT_EQ(s.packets, 98u);
  EXPECT_EQ(s.lost, 2u);
  EXPECT_NEAR(s.packetsPerSecond, 98, 1);
  // Packets arrive from 0 to 990 ms over 97 intervals, giving about 10.2 ms on average. The lost
  // packets leave one 30 ms gap, from seq 49 at 480 ms to seq 52 at 510 ms.
  EXPECT_NEAR(s.meanIntervalMs, 10.2, 0.2);
  EXPECT_NEAR(s.maxIntervalMs, 30, 0.01);
  EXPECT_NEAR(s.medianIntervalMs, 10, 0.01);
  EXPECT_GT(s.jitterMs, 0);
  EXPECT_EQ(s.data, std::string("\x00\x07\x00\x00", 4));
  ASSERT_EQ(s.changedAt.size(), 4u);
  // Byte 1 first changes at seq 90, that is 10 × 89 = 890 ms.
  EXPECT_EQ(s.changedAt[1], t0 + milliseconds(890));
  EXPECT_EQ(s.changedAt[0], t0);  // set by the first packet, never changed since
  EXPECT_EQ(s.running, true);
  EXPECT_EQ(d.session.phase(), Phase::Open);
}

}  // namespace
}  // namespace konfex::enip
