// The one allocator that appends frames to a CAN frame table: rows after the list of frames, byte
// positions of the 1500-byte array that no row uses yet. The DBC import and learning from the bus both
// go through it, so both follow the same rules. All or nothing: when the rows or the positions do not hold
// every frame, no row is written.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bus/can_frame.h"
#include "core/candb/dbc.h"
#include "core/editors/editors.h"
#include "core/editors/grid.h"
#include "core/store/configurations.h"

namespace konfex {

struct NewFrame {
  uint32_t id = 0;
  bool extended = false;
  int length = 0;                // 1..8
  std::vector<int> mappedBytes;  // 1-based data bytes that get positions, ascending
  std::string name;              // Mnemonic
  // Receive table: the TimeOut cell (0 when none).
  std::optional<int64_t> timeoutMs;
  // Send table: above 0: OnChange "N", OnTimer "Y", Time the cycle; else OnChange "Y", OnTimer "N", Time "0".
  std::optional<int64_t> cycleMs;
  // Send table: OnChange stays "Y" beside a timer (a device with a deadline also wants every change).
  bool alsoOnChange = false;
  // Set: the frame cannot be carried and is skipped with this reason.
  std::optional<Note> unusable;
};

struct AddedFrame {
  int row = 0;
  std::string cobId;  // as written into the CobID cell
  std::string name;
  std::vector<std::pair<int, int>> positions;  // (data byte, position), ascending bytes
};

struct SkippedFrame {
  std::string name;
  Note reason;
  int existingRow = 0;  // the list row that already holds the identifier; 0 when another reason
};

struct ImportResult {
  std::vector<RowWrite> rows;  // whole rows to write (columns 1..C-1); empty when error is set
  std::vector<AddedFrame> added;
  std::vector<SkippedFrame> skipped;
  std::optional<Note> error;  // which frame did not fit; nothing is to be written
};

// Appends the frames, in order, after the table's list of frames (the rows before the first empty CobID).
// A frame whose identifier and format the list already holds (any row, enabled or not, rows added by this
// call included) is skipped. Mapped bytes take the lowest run of consecutive free positions at or above
// `start` (0..1499); a position is used when a Byte cell of a list row reads as 0..1499, in this table or
// in `otherTable` (the other direction's table): a new send frame must not take what a receive frame puts,
// nor a new receive frame put what a send frame takes, or the gateway would forward unrelated bytes.
ImportResult importFrames(const CanFramesEditor& table, const std::vector<NewFrame>& frames, int start = 0,
                          const CanFramesEditor* otherTable = nullptr);

// The saved table of the other direction than `direction` (its defaults when the file is missing or
// damaged): the positions a new row of this table must leave alone.
std::unique_ptr<CanFramesEditor> savedOtherTable(const ProjectPaths& paths, CanFramesEditor::Direction direction);

// The frame a DBC message gives: every data byte mapped with allBytes or when the message has no signal,
// else the bytes its signals cover; receive TimeOut 0; send cycle the message's cycle time.
NewFrame frameFromDbc(const DbcMessage& message, bool allBytes);

// The DBC import's rule for the node the gateway stands in for: into the send table go the messages the
// node transmits, into the receive table those with a signal the node receives.
bool nodeTakes(const DbcMessage& message, std::string_view node, CanFramesEditor::Direction direction);

// What an import added and skipped, one line each (at most `limit` per list, the rest counted), as the
// window and the command line tell the user.
std::string importSummary(const ImportResult& result, const TextTable& texts, size_t limit = SIZE_MAX);

// The positions an added frame took, as a user reads them: "12-15", "7", or "None".
std::string positionsText(const AddedFrame& added);

}  // namespace konfex
