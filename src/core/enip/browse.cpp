/*
 * Supports browsing the network for EtherNet/IP devices, then importing them or checking them
 * against EDS files. Address ranges are parsed and iterated as 32-bit numbers. buildBrowseRequest
 * builds the ListIdentity request, and BrowseResults::take collects the replies, sorted by address
 * with one entry per sender. browseRow turns an answer into a display row matched to a table row
 * and a library EDS, and applyBrowseAddition writes a chosen device into a connection row's cells.
 * compareWithEds and checkIdentity compare a connection plan with the matching EDS connection, and
 * identityCheckText phrases the result.
 */
#include "core/enip/browse.h"

#include <algorithm>

#include "core/editors/editors.h"
#include "core/editors/number_text.h"
#include "core/io/format.h"
#include "core/io/text.h"
#include "core/lang/messages.h"

namespace konfex {

namespace {

uint32_t toNumber(const Ipv4& a) {
  // The first byte is the most significant, so numeric order equals dotted order, which the range
  // checks rely on.
  return uint32_t{a[0]} << 24 | uint32_t{a[1]} << 16 | uint32_t{a[2]} << 8 | a[3];
}

Ipv4 fromNumber(uint32_t n) {
  return {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
          static_cast<uint8_t>(n)};
}

std::string edsUnquotedName(const std::string& name) {
  return std::string(trim(detail::edsUnquoted(name)));
}

}  // namespace

Ipv4 subnetBroadcast(const Ipv4& address, int prefix) {
  prefix = std::clamp(prefix, 0, 32);
  const uint32_t host = prefix == 32 ? 0u : (prefix == 0 ? ~0u : (~0u >> prefix));
  return fromNumber(toNumber(address) | host);
}

Ipv4 AddressRange::at(uint32_t i) const {
  return fromNumber(toNumber(first) + i);
}

RangeParse parseAddressRange(std::string_view text) {
  text = trim(text);
  const size_t dash = text.find('-');
  const auto first = parseIpv4(trim(text.substr(0, dash)));
  // Without a dash the whole text is the first address, and the range holds that single address.
  const auto last = dash == std::string_view::npos ? first : parseIpv4(trim(text.substr(dash + 1)));
  if (!first || !last) return {std::nullopt, RangeProblem::NotAddresses};
  const uint32_t a = toNumber(*first);
  const uint32_t b = toNumber(*last);
  if (b < a) return {std::nullopt, RangeProblem::Reversed};
  if (b - a >= kMaxBrowseRange) return {std::nullopt, RangeProblem::TooMany};
  return {AddressRange{*first, b - a + 1}, RangeProblem::None};
}

std::string buildBrowseRequest(std::chrono::milliseconds maxDelay) {
  // The delay is clamped to 0 to 65535 milliseconds.
  const auto ms = static_cast<uint64_t>(std::clamp<int64_t>(maxDelay.count(), 0, 0xFFFF));
  return enip::buildListIdentityRequest(ms);  // the context goes out little-endian: bytes 0 and 1
}

std::optional<size_t> BrowseResults::take(const Ipv4& from, std::string_view bytes) {
  BrowseAnswer answer{from, {}};
  try {
    answer.identity = enip::parseListIdentityReply(bytes);
  } catch (const enip::ProtocolError&) {
    // Replies that fail to parse are only counted.
    ++dropped_;
    return std::nullopt;
  }
  // answers_ stays sorted by address. A repeat reply from an address replaces its entry; a new one
  // is inserted in order and shifts later indices.
  const auto at = std::lower_bound(answers_.begin(), answers_.end(), from,
                                   [](const BrowseAnswer& a, const Ipv4& b) { return a.address < b; });
  if (at != answers_.end() && at->address == from) {
    *at = std::move(answer);
    return static_cast<size_t>(at - answers_.begin());
  }
  const auto index = static_cast<size_t>(at - answers_.begin());
  answers_.insert(at, std::move(answer));
  return index;
}

void BrowseResults::clear() {
  answers_.clear();
  dropped_ = 0;
}

BrowseRow browseRow(const BrowseAnswer& answer, const EdsLibrary& library,
                    const std::vector<std::string>& tableAddresses) {
  const enip::Identity& id = answer.identity;
  BrowseRow row;
  row.address = ipv4Text(answer.address);
  row.vendorId = id.vendorId;
  row.deviceType = id.deviceType;
  row.productCode = id.productCode;
  row.revision = std::to_string(id.revisionMajor) + "." + std::to_string(id.revisionMinor);
  row.serial = hexText(id.serialNumber, 8);
  row.productName = id.productName;
  row.status = hexText(id.status, 4);
  // The first valid table address equal to the sender sets tableRow, numbered from 1; 0 means no
  // row matches.
  for (size_t r = 0; r < tableAddresses.size() && row.tableRow == 0; ++r) {
    const IpTextParts parts = splitIpText(tableAddresses[r]);
    if (!parts.valid) continue;
    bool same = true;
    for (size_t i = 0; i < 4; ++i) same = same && intTextOr(parts.parts[i], -1) == answer.address[i];
    if (same) row.tableRow = static_cast<int>(r + 1);
  }
  row.eds = findLibraryEds(library, id.vendorId, id.productCode, id.revisionMajor);
  if (row.eds != nullptr) row.vendorName = row.eds->device.vendName;
  return row;
}

void applyBrowseAddition(std::vector<std::string>& cells, const BrowseAddition& a) {
  using C = ConnectionsEditor;
  const auto set = [&cells](int column, std::string text) {
    // Columns are numbered from 1; a column beyond the row's cells is ignored.
    if (static_cast<size_t>(column) <= cells.size()) cells[static_cast<size_t>(column - 1)] = std::move(text);
  };
  set(C::kIpAddress, a.address);
  if (!a.productName.empty()) set(C::kMnemonic, a.productName);
  if (!a.connection) return;
  const auto grid = edsGridTexts(*a.connection);
  for (const EdsImportCopy& copy : kEdsImportCopies)
    set(copy.tableColumn, grid[static_cast<size_t>(copy.selectionColumn)]);
  // The input block starts at 0 and spans the EDS size.
  if (a.sizes.to.bytes) {
    set(C::kStartInput, "0");
    set(C::kNumInput, std::to_string(*a.sizes.to.bytes));
  }
  if (a.sizes.ot.bytes) {
    set(C::kStartOutput, "0");
    set(C::kNumOutput, std::to_string(*a.sizes.ot.bytes));
  }
  // The RPI is in microseconds, Time Poll in milliseconds: a fraction rounds up, never to 0.
  if (a.rpiMicroseconds) set(C::kTimePoll, std::to_string(std::max<int64_t>(1, (*a.rpiMicroseconds + 999) / 1000)));
  // A row with every value known is ready to be tested and saved; one with gaps stays as it was, so that
  // OK does not stop at the gaps of a row the user has not finished.
  if (a.sizes.ot.bytes && a.sizes.to.bytes && a.rpiMicroseconds) set(C::kEnable, "Y");
}

size_t preselectedConnection(const std::vector<ConnData>& connections) {
  // Field 1's application type: bit 26 marks an exclusive owner; files that leave it out say so in the name.
  constexpr uint32_t kExclusiveOwner = 0x04000000;
  for (size_t i = 0; i < connections.size(); ++i) {
    // The transport bit is tried on every connection first. Only then is the name tried, comparing
    // its first nine characters without regard to case. The last fallback is 0.
    const auto transport = parseIntText(connections[i].raw.triggerTransport);
    if (transport && (static_cast<uint32_t>(*transport) & kExclusiveOwner) != 0) return i;
  }
  for (size_t i = 0; i < connections.size(); ++i)
    if (equalsNoCase(std::string_view(edsUnquotedName(connections[i].connName)).substr(0, 9), "exclusive")) return i;
  return 0;
}

std::vector<int> freeTableRows(std::span<const EdsImportRow> rows) {
  std::vector<int> free;
  for (size_t r = 0; r < rows.size(); ++r)
    if (edsImportTargetRow(rows.subspan(r, 1)) == 1) free.push_back(static_cast<int>(r + 1));
  return free;
}

std::optional<EdsComparison> compareWithEds(const enip::ConnectionPlan& plan, const EdsSections& sections,
                                            const std::vector<ConnData>& connections) {
  if (connections.empty()) return std::nullopt;
  const auto samePoints = [&plan](const ConnData& c) {
    return c.connPointOT == plan.ot.point && c.connPointTO == plan.to.point;
  };
  const auto sameInstances = [&plan](const ConnData& c) {
    return c.instanceOT == plan.ot.instance && c.instanceTO == plan.to.instance;
  };
  // The connection is chosen by matching points and instances, then points alone, and failing both
  // the preselected one is kept.
  size_t chosen = preselectedConnection(connections);
  bool found = false;
  for (size_t i = 0; i < connections.size() && !found; ++i)
    if (samePoints(connections[i]) && sameInstances(connections[i])) chosen = i, found = true;
  for (size_t i = 0; i < connections.size() && !found; ++i)
    if (samePoints(connections[i])) chosen = i, found = true;
  const ConnData& c = connections[chosen];
  const EdsConnectionSizes sizes = edsConnectionSizes(sections, c);
  using C = ConnectionsEditor;
  EdsComparison out{chosen, {}};
  const auto check = [&out](int column, int64_t row, std::optional<int64_t> eds) {
    // Only values the EDS states are compared.
    if (eds && *eds != row) out.differences.push_back({column, row, *eds});
  };
  // For a heartbeat-format side the EDS size is not compared.
  check(C::kNumInput, plan.to.dataBytes(), plan.to.format == enip::format::kHeartbeat ? std::nullopt : sizes.to.bytes);
  check(C::kNumOutput, plan.ot.dataBytes(), plan.ot.format == enip::format::kHeartbeat ? std::nullopt : sizes.ot.bytes);
  check(C::kInstanceTO, plan.to.instance, c.instanceTO);
  check(C::kConnPointTO, plan.to.point, c.connPointTO);
  check(C::kInstanceOT, plan.ot.instance, c.instanceOT);
  check(C::kConnPointOT, plan.ot.point, c.connPointOT);
  check(C::kDimHeaderTO, plan.to.format, c.dimHeaderTO);
  check(C::kDimHeaderOT, plan.ot.format, c.dimHeaderOT);
  return out;
}

IdentityCheck checkIdentity(const enip::Identity& identity, const EdsLibrary& library,
                            const enip::ConnectionPlan& plan) {
  IdentityCheck check{identity, {}, {}, std::nullopt};
  const EdsLibraryFile* eds = findLibraryEds(library, identity.vendorId, identity.productCode, identity.revisionMajor);
  // Without a library file, edsName stays empty and the text reports that no EDS was found.
  if (eds == nullptr) return check;
  check.edsName = eds->name;
  const EdsReadResult read = readEdsDescription(eds->path);
  check.comparison = compareWithEds(plan, read.sections, read.connections);
  if (check.comparison)
    check.connectionName = detail::edsUnquoted(read.connections[check.comparison->connection].connName);
  return check;
}

std::string identityCheckText(const IdentityCheck& check, const TextTable& texts) {
  const enip::Identity& id = check.identity;
  std::string text = texts.message(msg::kConnTestIdentity,
                                   {id.productName, std::to_string(id.vendorId), std::to_string(id.productCode),
                                    std::to_string(id.revisionMajor) + "." + std::to_string(id.revisionMinor)});
  text += "; ";
  if (check.edsName.empty()) return text + texts.message(msg::kBrowseNoEds);
  if (!check.comparison || check.comparison->differences.empty())
    return text + texts.message(msg::kConnTestEdsSame, {check.edsName, check.connectionName});
  // A default ConnectionsEditor is built only to supply the column headers.
  const ConnectionsEditor layout;
  std::string cells;
  for (const EdsCellDifference& d : check.comparison->differences) {
    // The column header on one line ("Conn. Point O > T").
    std::string name;
    // Runs of blanks and line breaks collapse to one space, and leading ones are dropped; a
    // trailing space is removed after the loop.
    for (const char ch : texts[layout.grid().column(d.column).header]) {
      const bool blank = ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t';
      if (!blank)
        name += ch;
      else if (!name.empty() && name.back() != ' ')
        name += ' ';
    }
    if (!name.empty() && name.back() == ' ') name.pop_back();
    cells += (cells.empty() ? "" : ", ") +
             texts.message(msg::kConnTestEdsCell, {name, std::to_string(d.row), std::to_string(d.eds)});
  }
  return text + texts.message(msg::kConnTestEdsDiffers, {check.edsName, check.connectionName, cells});
}

}  // namespace konfex
