/*
 * Turns rows of the connections grid into connection plans and interprets an adapter's refusal of
 * them. planConnections walks the rows up to the first empty IP address and calls planRow for the
 * wanted ones, passing the running input and output offsets of the rows the compiler counts.
 * planRow validates the cells, derives sizes, the large flag, the RPI and the connection path;
 * ConnectionPlan then produces the Forward_Open and Forward_Close requests. After a failure,
 * refusalOf reduces the reply to a Refusal, which sizeFix, explainRefusal and refusedColumn turn
 * into a proposed Num value, a message and the column to mark.
 */
#include "core/enip/connection.h"

#include <algorithm>

#include "core/editors/editors.h"
#include "core/editors/number_text.h"
#include "core/io/text.h"

namespace konfex::enip {

namespace {

using Col = ConnectionsEditor::Column;

// Column headers used in problem texts; any column not listed shows as "?".
const char* columnName(int column) {
  switch (column) {
    case Col::kIpAddress: return "IP Address";
    case Col::kStartInput: return "Start Input";
    case Col::kNumInput: return "Num Input";
    case Col::kStartOutput: return "Start Output";
    case Col::kNumOutput: return "Num Output";
    case Col::kTimePoll: return "Time Poll";
    case Col::kInstanceTO: return "Instance T > O";
    case Col::kConnPointTO: return "Conn. Point T > O";
    case Col::kInstanceOT: return "Instance O > T";
    case Col::kConnPointOT: return "Conn. Point O > T";
    case Col::kDimHeaderTO: return "Dim Header T > O";
    case Col::kDimHeaderOT: return "Dim Header O > T";
    default: return "?";
  }
}

// The text quotes the raw cell as typed, untrimmed, so the user sees exactly what was refused.
RowProblem badCell(int row, int column, const std::string& cell) {
  RowProblem p;
  p.row = row;
  p.kind = RowProblem::Kind::BadCell;
  p.column = column;
  p.text = std::string(columnName(column)) + " \"" + cell + "\" is not valid";
  return p;
}

// The format code of a Dim Header cell, as the editor accepts it; nullopt when the cell is invalid.
std::optional<int> formatOf(const std::string& cell, int fallback) {
  // After trimming, DEFAULT in any letter case stands for the direction's default format.
  // Otherwise 0 to 7 is accepted here, and formatKnown decides afterwards whether that code is
  // supported.
  if (toUpperAscii(trim(cell)) == "DEFAULT") return fallback;
  const auto v = parseIntText(cell);
  if (!v || *v < 0 || *v > 7) return std::nullopt;
  return *v;
}

// A heartbeat connection carries only the 2-byte sequence count. Other formats add the header and
// Start + Num data bytes. Example: with a 4-byte header, Start 2 and Num 8, the size is 2 + 4 + 2
// + 8 = 16.
uint32_t sizeOf(int fmt, uint32_t start, uint32_t count) {
  if (fmt == format::kHeartbeat) return 2;
  return 2 + headerBytes(fmt) + start + count;
}

}  // namespace

// Only these four codes pass planRow; any other 0-7 value becomes an UnknownFormat problem.
bool formatKnown(int code) {
  return code == format::kModeless || code == format::kZeroLengthIdle || code == format::kHeartbeat ||
         code == format::kRunIdle;
}

// Start is counted in because the adapter's data begins at offset 0 and this row reads up to Start
// + Num bytes.
uint32_t Direction::dataBytes() const {
  return format == format::kHeartbeat ? 0 : start + count;
}

// Both directions use the same RPI and are point-to-point, scheduled and fixed-size. large and the
// sizes come from planRow. The O > T connection ID is left 0, and the other fields keep their
// ForwardOpenRequest defaults.
ForwardOpenRequest ConnectionPlan::forwardOpen(uint16_t connectionSerial, uint32_t originatorSerial,
                                               uint32_t toConnectionId) const {
  ForwardOpenRequest q;
  q.large = large;
  q.toConnectionId = toConnectionId;
  q.connectionSerial = connectionSerial;
  q.vendorId = kOriginatorVendorId;
  q.originatorSerial = originatorSerial;
  q.timeoutMultiplier = kTimeoutMultiplierCode;
  q.otRpi = rpiUs;
  q.toRpi = rpiUs;
  q.ot = NetworkParameters{ot.size, false, Priority::Scheduled, ConnectionType::PointToPoint, false};
  q.to = NetworkParameters{to.size, false, Priority::Scheduled, ConnectionType::PointToPoint, false};
  q.transportTrigger = kTransportClass1Cyclic;
  q.path = path;
  return q;
}

// The request carries the serials it is given, the same originator vendor as forwardOpen, and the
// plan's path.
ForwardCloseRequest ConnectionPlan::forwardClose(uint16_t connectionSerial, uint32_t originatorSerial) const {
  ForwardCloseRequest q;
  q.connectionSerial = connectionSerial;
  q.vendorId = kOriginatorVendorId;
  q.originatorSerial = originatorSerial;
  q.path = path;
  return q;
}

// Checks run in a fixed order, and the first failure returns with problem set and no plan. The
// order is IP address, then the numeric cells in table order, then Dim Header O > T before T > O,
// then format support, then size limits. The connection path is built only after every check has
// passed.
RowPlan planRow(const Grid& grid, int row, uint32_t inputOffset, uint32_t outputOffset) {
  RowPlan out;
  out.row = row;
  const auto cell = [&](int c) -> const std::string& { return grid.cell(row, c); };
  const auto fail = [&](RowProblem p) {
    out.problem = std::move(p);
    return out;
  };

  ConnectionPlan plan;
  plan.row = row;
  plan.addressText = std::string(trim(cell(Col::kIpAddress)));
  const IpTextParts ip = splitIpText(cell(Col::kIpAddress));
  if (!ip.valid) return fail(badCell(row, Col::kIpAddress, cell(Col::kIpAddress)));
  // splitIpText has already judged the parts valid, so the fallback 0 is not expected to apply
  // here.
  for (size_t i = 0; i < 4; ++i) plan.address[i] = static_cast<uint8_t>(intTextOr(ip.parts[i], 0));
  // The address text is replaced by its normalized form, so later messages show the parsed address
  // rather than the cell as typed.
  plan.addressText = ipv4Text(plan.address);
  // 0.x.x.x would reach this very PC, multicast and broadcast addresses no single adapter.
  if (plan.address[0] == 0 || plan.address[0] >= 224) {
    RowProblem p = badCell(row, Col::kIpAddress, cell(Col::kIpAddress));
    p.text = "IP Address " + plan.addressText + " is no adapter's address";
    return fail(p);
  }

  struct Field {
    int column;
    int32_t low, high;
    uint32_t* target;
  };
  // Each cell is parsed into its plan field with inclusive bounds. Time Poll must be at least 1
  // ms; every other value fits 16 bits.
  const Field fields[] = {
      {Col::kStartInput, 0, 65535, &plan.to.start},     {Col::kNumInput, 0, 65535, &plan.to.count},
      {Col::kStartOutput, 0, 65535, &plan.ot.start},    {Col::kNumOutput, 0, 65535, &plan.ot.count},
      {Col::kTimePoll, 1, 100000000, &plan.timePollMs}, {Col::kInstanceTO, 0, 65535, &plan.to.instance},
      {Col::kConnPointTO, 0, 65535, &plan.to.point},    {Col::kInstanceOT, 0, 65535, &plan.ot.instance},
      {Col::kConnPointOT, 0, 65535, &plan.ot.point},
  };
  for (const Field& f : fields) {
    const auto v = parseIntText(cell(f.column));
    if (!v || *v < f.low || *v > f.high) return fail(badCell(row, f.column, cell(f.column)));
    *f.target = static_cast<uint32_t>(*v);
  }
  const auto ot = formatOf(cell(Col::kDimHeaderOT), kDefaultFormatOT);
  if (!ot) return fail(badCell(row, Col::kDimHeaderOT, cell(Col::kDimHeaderOT)));
  const auto to = formatOf(cell(Col::kDimHeaderTO), kDefaultFormatTO);
  if (!to) return fail(badCell(row, Col::kDimHeaderTO, cell(Col::kDimHeaderTO)));
  // O > T is checked first, so when both formats are unknown only the O > T column is reported.
  for (const auto& [code, column] : {std::pair{*ot, int(Col::kDimHeaderOT)}, std::pair{*to, int(Col::kDimHeaderTO)}}) {
    if (!formatKnown(code)) {
      RowProblem p;
      p.row = row;
      p.kind = RowProblem::Kind::UnknownFormat;
      p.column = column;
      p.value = code;
      p.text = std::string(columnName(column)) + " " + std::to_string(code) +
               " is no real-time format Konfex knows (0 modeless, 1 zero-length idle, 3 heartbeat, 4 run/idle header)";
      return fail(p);
    }
  }
  plan.ot.format = *ot;
  plan.to.format = *to;
  plan.ot.size = sizeOf(plan.ot.format, plan.ot.start, plan.ot.count);
  plan.to.size = sizeOf(plan.to.format, plan.to.start, plan.to.count);
  // An oversized direction is reported on its Num column, the value the user would lower to fix
  // it.
  for (const auto& [size, column] :
       {std::pair{plan.ot.size, int(Col::kNumOutput)}, std::pair{plan.to.size, int(Col::kNumInput)}}) {
    if (size > kMaxLargeConnectionSize) {
      RowProblem p;
      p.row = row;
      p.kind = RowProblem::Kind::TooLarge;
      p.column = column;
      p.value = static_cast<int>(size);
      p.text = "a connection of " + std::to_string(size) + " bytes exceeds the " +
               std::to_string(kMaxLargeConnectionSize) + " bytes a Forward_Open can ask for";
      return fail(p);
    }
  }
  // Large_Forward_Open is needed as soon as either direction exceeds 511 bytes, the most the
  // 16-bit parameter word holds.
  plan.large = plan.ot.size > kMaxSmallConnectionSize || plan.to.size > kMaxSmallConnectionSize;
  // Milliseconds become microseconds, with the result pinned at the 32-bit maximum. Example: 5000
  // ms gives 5000000 us, while anything above 4294967 ms gives 0xFFFFFFFF.
  plan.rpiUs = plan.timePollMs > 0xFFFFFFFFu / 1000 ? 0xFFFFFFFFu : plan.timePollMs * 1000;
  plan.inputOffset = inputOffset;
  plan.outputOffset = outputOffset;
  plan.mnemonic = cell(Col::kMnemonic);

  // The path is class 4, then the O > T instance and point, then the T > O instance and point. The
  // second instance is written only when it differs from the first. Example: instances 150 and 100
  // with points 150 and 100 give five segments; equal instances give four.
  appendClass(plan.path, 0x04);
  appendInstance(plan.path, plan.ot.instance);
  appendConnectionPoint(plan.path, plan.ot.point);
  if (plan.to.instance != plan.ot.instance) appendInstance(plan.path, plan.to.instance);
  appendConnectionPoint(plan.path, plan.to.point);
  out.plan = std::move(plan);
  return out;
}

// Rows are read from 1 up to the first row whose IP address is blank. With only empty, the rows
// the editor sees as enabled are planned; otherwise exactly the listed rows are planned, whatever
// their Enable cell says. Offsets grow over the rows the compiler sees as enabled, wanted or not.
// Example: enabled rows with Num Input 8 and 4 give the next row an input offset of 12.
std::vector<RowPlan> planConnections(const Grid& grid, std::span<const int> only) {
  const ConnectionsEditor rules;  // the editor's and the compiler's readings of Enable
  std::vector<RowPlan> out;
  uint32_t inputOffset = 0;
  uint32_t outputOffset = 0;
  for (int r = 1; r <= grid.rowCount(); ++r) {
    if (trim(grid.cell(r, Col::kIpAddress)).empty()) break;  // the end of what OK saves
    const bool wanted = only.empty() ? rules.editorSeesEnabled(grid.cell(r, Col::kEnable))
                                     : std::find(only.begin(), only.end(), r) != only.end();
    if (wanted) out.push_back(planRow(grid, r, inputOffset, outputOffset));
    if (rules.compilerSeesEnabled(grid.cell(r, Col::kEnable))) {
      // The compiler stores the low 16 bits of each count and sums them.
      inputOffset += static_cast<uint16_t>(intTextOr(grid.cell(r, Col::kNumInput), 0));
      outputOffset += static_cast<uint16_t>(intTextOr(grid.cell(r, Col::kNumOutput), 0));
    }
  }
  return out;
}

// An expected size is taken only for general status 0x01 with one of the four size codes and at
// least one extra status word.
Refusal refusalOf(const ForwardOpenFailure& f) {
  Refusal r;
  r.generalStatus = f.generalStatus;
  r.extendedStatus = f.extendedStatus;
  if (f.generalStatus == general::kConnectionFailure && f.extendedStatus && !f.moreStatus.empty()) {
    switch (*f.extendedStatus) {
      case extended::kInvalidConnectionSize:
      case extended::kInvalidConfigurationSize:
      case extended::kInvalidOTSize:
      case extended::kInvalidTOSize: r.expectedSize = f.moreStatus[0]; break;
      default: break;
    }
  }
  return r;
}

// A fix is proposed only for an O > T or T > O size refusal on a non-heartbeat direction. The
// expected size must reach past Start, and the result must fit 16 bits and differ from the current
// Num. Example: with an overhead of 6, Start 2 and an expected size of 20, the adapter has 14 data
// bytes, so Num becomes 12.
std::optional<SizeFix> sizeFix(const ConnectionPlan& plan, const Refusal& refusal) {
  if (refusal.generalStatus != general::kConnectionFailure || !refusal.extendedStatus || !refusal.expectedSize) {
    return std::nullopt;
  }
  const bool isOT = *refusal.extendedStatus == extended::kInvalidOTSize;
  const bool isTO = *refusal.extendedStatus == extended::kInvalidTOSize;
  if (!isOT && !isTO) return std::nullopt;
  const Direction& d = isOT ? plan.ot : plan.to;
  if (d.format == format::kHeartbeat) return std::nullopt;
  const uint32_t overhead = 2 + headerBytes(d.format);
  if (*refusal.expectedSize < overhead + d.start) return std::nullopt;
  SizeFix fix;
  fix.column = isOT ? Col::kNumOutput : Col::kNumInput;
  fix.adapterDataBytes = *refusal.expectedSize - overhead;
  fix.value = fix.adapterDataBytes - d.start;
  if (fix.value > 65535 || fix.value == d.count) return std::nullopt;
  return fix;
}

// The status text always comes first. A detail is added only for a connection failure with an
// extended code, and each detail names the row values involved.
std::string explainRefusal(const ConnectionPlan& plan, const Refusal& refusal) {
  std::string text = statusText(refusal.generalStatus, refusal.extendedStatus);
  if (refusal.generalStatus != general::kConnectionFailure || !refusal.extendedStatus) return text;
  const uint16_t ext = *refusal.extendedStatus;
  const auto sizeTerms = [&](bool isOT) {
    const Direction& d = isOT ? plan.ot : plan.to;
    const char* verb = isOT ? "consumes" : "produces";
    const char* startName = isOT ? "Start Output" : "Start Input";
    const char* numName = isOT ? "Num Output" : "Num Input";
    const uint32_t overhead = 2 + headerBytes(d.format);
    std::string s;
    // The size is stated as data bytes set against Start + Num only when the expected size covers
    // the overhead and the direction is not heartbeat. Otherwise the whole connection sizes are
    // compared.
    if (*refusal.expectedSize >= overhead && d.format != format::kHeartbeat) {
      s = "the adapter " + std::string(verb) + " " + std::to_string(*refusal.expectedSize - overhead) +
          " data bytes; this row asks for " + startName + " " + std::to_string(d.start) + " + " + numName + " " +
          std::to_string(d.count);
    } else {
      s = "the adapter expects a connection of " + std::to_string(*refusal.expectedSize) +
          " bytes; this row asks for " + std::to_string(d.size);
    }
    // When no Num value fits, the user is told whether Start itself already lies past the
    // adapter's data.
    if (const auto fix = sizeFix(plan, refusal)) {
      s += " (" + std::string(numName) + " " + std::to_string(fix->value) + " fits)";
    } else if (*refusal.expectedSize >= overhead && *refusal.expectedSize - overhead < d.start &&
               d.format != format::kHeartbeat) {
      s += std::string(" (") + startName + " lies beyond the adapter's data)";
    }
    return s;
  };
  switch (ext) {
    case extended::kInvalidOTSize:
    case extended::kInvalidTOSize:
      if (refusal.expectedSize) return text + ": " + sizeTerms(ext == extended::kInvalidOTSize);
      return text + ": the adapter did not say which size it expects";
    case extended::kInvalidConnectionSize:
      if (refusal.expectedSize) {
        return text + ": the adapter supports " + std::to_string(*refusal.expectedSize) +
               " bytes; this row asks for O > T " + std::to_string(plan.ot.size) + " and T > O " +
               std::to_string(plan.to.size);
      }
      return text;
    case extended::kInvalidConfigurationSize:
      return text + ": the adapter expects " +
             (refusal.expectedSize ? std::to_string(*refusal.expectedSize) : std::string("some")) +
             " bytes of configuration data; a table row sends none";
    case extended::kOwnershipConflict:
      return text + ": another scanner owns this connection — if it is the gateway, these parameters work";
    case extended::kInvalidApplicationPath:
    case extended::kInvalidConsumingPath:
    case extended::kInvalidProducingPath:
    case extended::kInvalidConfigurationPath:
    case extended::kInvalidSegment:
      return text + ": the adapter has no such assembly or connection point (Instance O > T " +
             std::to_string(plan.ot.instance) + ", Conn. Point O > T " + std::to_string(plan.ot.point) +
             ", Instance T > O " + std::to_string(plan.to.instance) + ", Conn. Point T > O " +
             std::to_string(plan.to.point) + ")";
    case extended::kRpiNotSupported:
    case 0x0112: return text + ": Time Poll " + std::to_string(plan.timePollMs) + " ms is not accepted";
    default: return text;
  }
}

// Gives the column to mark for a refusal. Refusals without an extended code, and codes not listed,
// point at the IP address. The generic and consuming application path codes point at Conn. Point O
// > T.
int refusedColumn(const Refusal& refusal) {
  if (!refusal.extendedStatus) return Col::kIpAddress;
  switch (*refusal.extendedStatus) {
    case extended::kRpiNotSupported:
    case extended::kRpiNotAcceptable: return Col::kTimePoll;
    case extended::kInvalidOTSize: return Col::kNumOutput;
    case extended::kInvalidTOSize: return Col::kNumInput;
    case extended::kInvalidApplicationPath:
    case extended::kInvalidConsumingPath: return Col::kConnPointOT;
    case extended::kInvalidProducingPath: return Col::kConnPointTO;
    default: return Col::kIpAddress;
  }
}

}  // namespace konfex::enip
