// Finding the adapters on a network: the ListIdentity answers collected while a browse listens, each shown
// with what the program knows about it (the table row with its address, the library EDS that matches).
// The sockets are the platform's; this is the part that can be stated without them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/enip/connection.h"
#include "core/enip/eds_library.h"
#include "core/enip/encapsulation.h"
#include "core/lang/text_table.h"

namespace konfex {

// The broadcast address of the subnet of `address` with `prefix` bits (0 to 32).
Ipv4 subnetBroadcast(const Ipv4& address, int prefix);

// A typed address range "A-B" (or a single address), at most kMaxBrowseRange addresses, A not above B.
inline constexpr uint32_t kMaxBrowseRange = 1024;
struct AddressRange {
  Ipv4 first{};
  uint32_t count = 0;
  Ipv4 at(uint32_t i) const;
};
enum class RangeProblem { None, NotAddresses, Reversed, TooMany };
struct RangeParse {
  std::optional<AddressRange> range;
  RangeProblem problem = RangeProblem::None;
};
RangeParse parseAddressRange(std::string_view text);

// The ListIdentity request of a browse: the first two bytes of its sender context ask each adapter to
// delay its answer by a random time up to `maxDelay`, so that many answers do not arrive at once.
std::string buildBrowseRequest(std::chrono::milliseconds maxDelay);

struct BrowseAnswer {
  Ipv4 address{};  // where the answer came from
  enip::Identity identity;
};

// The answers of one browse, one per address (a later answer replaces an earlier one), by address.
class BrowseResults {
 public:
  // Reads one datagram; a reply that is short, oversized or inconsistent is dropped and counted.
  // Returns the index of the answer added or replaced, or nullopt when dropped.
  std::optional<size_t> take(const Ipv4& from, std::string_view bytes);
  const std::vector<BrowseAnswer>& answers() const { return answers_; }
  size_t dropped() const { return dropped_; }
  void clear();

 private:
  std::vector<BrowseAnswer> answers_;
  size_t dropped_ = 0;
};

// One line of the browse list.
struct BrowseRow {
  std::string address;
  uint16_t vendorId = 0;
  std::string vendorName;  // from the matching EDS; empty without one
  uint16_t deviceType = 0;
  uint16_t productCode = 0;
  std::string revision;  // "major.minor"
  std::string serial;    // "0x" and eight hexadecimal digits
  std::string productName;
  std::string status;  // the device status word: "0x" and four hexadecimal digits
  int tableRow = 0;    // the connection table's row with this address, counting from 1; 0 when none
  const EdsLibraryFile* eds = nullptr;
};
// `tableAddresses`: the IP address cells of the connection table, row 1 first.
BrowseRow browseRow(const BrowseAnswer& answer, const EdsLibrary& library,
                    const std::vector<std::string>& tableAddresses);

// What Add to table puts into a free row for one adapter: its address, and with a connection of its EDS the
// six values Import EDS takes, Start Input / Start Output 0 with Num Input (T > O bytes) and Num Output
// (O > T bytes) where the sizes are known, Time Poll from the default RPI, and the product name as Mnemonic.
// When both sizes and the RPI are known the row is enabled too.
struct BrowseAddition {
  std::string address;
  std::optional<ConnData> connection;
  EdsConnectionSizes sizes;
  std::optional<int64_t> rpiMicroseconds;
  std::string productName;
};
// `cells` holds the row's texts by column, column 1 at index 0 (as the grid's row copy gives them).
void applyBrowseAddition(std::vector<std::string>& cells, const BrowseAddition& addition);
// The connection Add to table preselects: the first exclusive owner (its name says so), else the first.
size_t preselectedConnection(const std::vector<ConnData>& connections);
// The rows Add to table fills: the rows Import EDS would fill (IP address and Instance T > O empty), in order.
std::vector<int> freeTableRows(std::span<const EdsImportRow> rows);

// ---- The identity check of a connection test ----

// A cell of a table row whose value is not the one the adapter's EDS gives.
struct EdsCellDifference {
  int column = 0;  // ConnectionsEditor::Column
  int64_t row = 0;
  int64_t eds = 0;
  bool operator==(const EdsCellDifference&) const = default;
};
struct EdsComparison {
  size_t connection = 0;                       // the EDS connection compared with, an index of `connections`
  std::vector<EdsCellDifference> differences;  // in column order; empty when the row is as the EDS says
};
// Compares a row's plan with the connection of the EDS it means: the one with the row's connection points
// (the same instances preferred), else the one Add to table preselects. Instances, points, formats and data
// sizes (Start + Num, against the resolved size; an unresolved size is not compared). Nullopt when the EDS
// lists no connection.
std::optional<EdsComparison> compareWithEds(const enip::ConnectionPlan& plan, const EdsSections& sections,
                                            const std::vector<ConnData>& connections);

// Who answered at a tested row's address, and how the row compares with the library EDS that matches.
struct IdentityCheck {
  enip::Identity identity;
  std::string edsName;  // empty: no EDS in the library
  std::string connectionName;
  std::optional<EdsComparison> comparison;
};
// Finds the adapter's library EDS, reads it and compares the row with it.
IdentityCheck checkIdentity(const enip::Identity& identity, const EdsLibrary& library,
                            const enip::ConnectionPlan& plan);
// "Valve block (vendor 77, product code 10, revision 2.1); differs from valve.eds, connection Exclusive Owner:
// Conn. Point O > T 101 (EDS 150)", the cells by their column headers.
std::string identityCheckText(const IdentityCheck& check, const TextTable& texts);

}  // namespace konfex
