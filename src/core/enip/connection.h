// The one rule by which a row of the connection table (EtherNetIP_Master_Rules.xml) becomes the Class 1 I/O
// connection the gateway opens to its adapter, and how an adapter's refusal reads in the row's own terms.
// docs/enip.md states the rule for people; tests pin it with golden bytes.
//
//   path:    20 04 | 24 InstanceOT | 2C ConnPointOT | [24 InstanceTO when it differs] | 2C ConnPointTO
//            (values above 255: 25 00 u16 / 2D 00 u16); no electronic key
//   formats: Dim Header cells are real-time format codes; "Default" is 4 for O > T and 0 for T > O
//   sizes:   O > T = 2 + (4 if format 4) + Start Output + Num Output, T > O likewise with the inputs;
//            a heartbeat direction (3) carries no data: 2
//   timing:  RPI = Time Poll x 1000 us both ways, point-to-point, scheduled, fixed size, class 1 cyclic;
//            Large_Forward_Open when a size exceeds 511
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/editors/grid.h"
#include "core/enip/cip.h"
#include "core/update/address.h"

namespace konfex::enip {

// Real-time transfer formats, the codes of the Dim Header cells.
namespace format {
inline constexpr int kModeless = 0;        // pure data: no idle form
inline constexpr int kZeroLengthIdle = 1;  // a packet without data means idle
inline constexpr int kHeartbeat = 3;       // no data at all
inline constexpr int kRunIdle = 4;         // 32-bit run/idle header before the data
}  // namespace format
inline constexpr int kDefaultFormatOT = format::kRunIdle;
inline constexpr int kDefaultFormatTO = format::kModeless;
bool formatKnown(int code);
// Bytes the format adds after the 2-byte sequence count.
inline uint32_t headerBytes(int code) {
  return code == format::kRunIdle ? 4u : 0u;
}

// What the originator says about itself in every Forward_Open (documented in docs/enip.md).
inline constexpr uint16_t kOriginatorVendorId = 0xFFFF;  // no registered vendor: a commissioning tool
inline constexpr uint8_t kTimeoutMultiplierCode = 2;     // x16: time-out = 16 x RPI

// One direction of a connection as the Forward_Open asks for it.
struct Direction {
  int format = 0;              // real-time format code
  uint32_t instance = 0;       // assembly instance named in the path for this direction
  uint32_t point = 0;          // connection point
  uint32_t start = 0;          // Start Input / Start Output
  uint32_t count = 0;          // Num Input / Num Output
  uint32_t size = 0;           // connection size in bytes: 2 + header + data
  uint32_t dataBytes() const;  // the adapter's data bytes this direction carries (0 for heartbeat)
};

// The connection a table row describes.
struct ConnectionPlan {
  int row = 0;              // table row, counting from 1
  std::string addressText;  // the IP Address cell, trimmed
  Ipv4 address{};
  Direction ot;  // what the adapter consumes (our outputs)
  Direction to;  // what it produces (our inputs)
  uint32_t timePollMs = 0;
  uint32_t rpiUs = 0;        // both ways
  uint32_t inputOffset = 0;  // where Num Input bytes land in the gateway's input area (as the image computes)
  uint32_t outputOffset = 0;
  bool large = false;  // a size exceeds 511: Large_Forward_Open
  std::string path;    // connection path bytes
  std::string mnemonic;

  // A Forward_Open for this plan with the given identifiers.
  ForwardOpenRequest forwardOpen(uint16_t connectionSerial, uint32_t originatorSerial, uint32_t toConnectionId) const;
  ForwardCloseRequest forwardClose(uint16_t connectionSerial, uint32_t originatorSerial) const;
  // O > T may be sent only in an idle form: false for a modeless (format 0) O > T.
  bool outputsHaveIdleForm() const { return ot.format != format::kModeless; }
};

// Why a row cannot be tested; nothing is sent for it.
struct RowProblem {
  enum class Kind {
    BadCell,        // a cell the editor's OK would refuse (column says which)
    UnknownFormat,  // a Dim Header code that is no format Konfex knows (column says which direction)
    TooLarge,       // a connection size beyond what even Large_Forward_Open carries
  };
  int row = 0;
  Kind kind = Kind::BadCell;
  int column = 0;    // ConnectionsEditor::Column
  int value = 0;     // the format code for UnknownFormat, the size for TooLarge
  std::string text;  // English explanation, e.g. "Dim Header O > T 2 is no real-time format Konfex knows"
};

struct RowPlan {
  int row = 0;
  std::optional<ConnectionPlan> plan;
  std::optional<RowProblem> problem;  // when plan is empty
};

// The rows of the connection grid that a test covers: those of the table's extent (up to the first empty IP
// Address) that the editor sees enabled; `only` (rows counting from 1), when not empty, keeps just those.
// Input and output offsets are computed as the image compiler computes them, over the rows it would record.
std::vector<RowPlan> planConnections(const Grid& grid, std::span<const int> only = {});
// One row by itself, with offsets given.
RowPlan planRow(const Grid& grid, int row, uint32_t inputOffset = 0, uint32_t outputOffset = 0);

// ---- An adapter's refusal in the row's terms ----
struct Refusal {
  uint8_t generalStatus = 0;
  std::optional<uint16_t> extendedStatus;
  std::optional<uint32_t> expectedSize;  // connection size the adapter reports it expects (size codes)
};
// Refusal from a Forward_Open failure: the expected size is the additional status word after the extended
// status, for 0x0109, 0x0126, 0x0127 and 0x0128.
Refusal refusalOf(const ForwardOpenFailure& failure);

// A change to one cell that makes the row ask for what the adapter expects.
struct SizeFix {
  int column = 0;                 // ConnectionsEditor::kNumInput or kNumOutput
  uint32_t value = 0;             // the new Num Input / Num Output
  uint32_t adapterDataBytes = 0;  // the data bytes the adapter produces / consumes
};
// For 0x0128 (T > O) and 0x0127 (O > T) with an expected size: the Num Input / Num Output that fits, if
// the row's Start and format leave room for it.
std::optional<SizeFix> sizeFix(const ConnectionPlan& plan, const Refusal& refusal);
// The cell of the row a refusal points at, where its status names one (poll time, a size, a connection
// point); else the IP Address. A ConnectionsEditor::Column.
int refusedColumn(const Refusal& refusal);
// Plain English in the row's terms, e.g. "the adapter produces 32 data bytes; this row asks for Start Input
// 0 + Num Input 16"; for 0x0106 that another scanner owns the connection.
std::string explainRefusal(const ConnectionPlan& plan, const Refusal& refusal);

}  // namespace konfex::enip
