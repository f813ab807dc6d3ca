/*
 * Appends frames to a CAN frame table as whole-row writes and never edits the table itself.
 * importFrames first collects the identifiers the list already holds and the byte positions
 * already taken, in this table and optionally in the other direction's table. It then takes each
 * frame in order: it skips unusable or duplicate frames, or picks the next row and the lowest free
 * run of positions and fills that row's texts. If any frame finds no row or no positions, every
 * row prepared so far is discarded. frameFromDbc and nodeTakes turn DBC messages into frames, and
 * importSummary and positionsText put the outcome into words.
 */
#include "core/candb/frame_import.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <unordered_map>

#include "core/editors/number_text.h"
#include "core/io/format.h"
#include "core/io/text.h"
#include "core/lang/messages.h"

namespace konfex {

namespace {

constexpr std::string_view kType11 = "2.0A (11 bits)";
constexpr std::string_view kType29 = "2.0B (29 bits)";

// Identifier and format share one key, so the same number in 11-bit and 29-bit form counts as two
// entries: 0x100 standard gives 0x200, extended gives 0x201.
int64_t idKey(int64_t id, bool extended) {
  return (id << 1) | (extended ? 1 : 0);
}

// The lowest run of `count` free positions at or above `start`; -1 when there is none.
int findRun(const std::array<bool, CanFramesEditor::kMaxByte>& used, int start, int count) {
  // A frame with no mapped bytes gets `start` itself, even when that position is used, so it never
  // fails here.
  if (count == 0) return start;
  int run = 0;
  for (int p = start; p < CanFramesEditor::kMaxByte; ++p) {
    // The run restarts after each used position. For example, start 0, used {1} and count 2: p=0
    // gives run 1, p=1 gives 0, p=2 gives 1, p=3 gives 2, so the result is 2.
    run = used[static_cast<size_t>(p)] ? 0 : run + 1;
    if (run == count) return p - count + 1;
  }
  return -1;
}

// The positions a Byte cell of a list row names.
void markUsed(const CanFramesEditor& table, std::array<bool, CanFramesEditor::kMaxByte>& used) {
  const Grid& grid = table.grid();
  const int extent = grid.extent();
  for (int r = 1; r <= extent; ++r)
    for (int k = 1; k <= 8; ++k) {
      // All eight Byte cells are read whatever the row's Dim is; "None", empty cells and numbers
      // outside 0..kMaxByte-1 mark nothing.
      const auto pos = parseIntText(trim(grid.cell(r, table.byteColumn(k))));
      if (pos && *pos >= 0 && *pos < CanFramesEditor::kMaxByte) used[static_cast<size_t>(*pos)] = true;
    }
}

std::optional<Note> cannotCarry(const NewFrame& f) {
  // The identifier is checked first, so a frame with a bad identifier and a zero length reports
  // the identifier.
  if (f.id > (f.extended ? 0x1FFFFFFFu : 0x7FFu)) return Note{msg::kDbcIdOutOfRange, {hexDigits(f.id)}};
  if (f.length <= 0) return Note{msg::kDbcLengthZero, {}};
  if (f.length > 8) return Note{msg::kDbcTooLong, {std::to_string(f.length)}};
  return std::nullopt;
}

}  // namespace

std::string positionsText(const AddedFrame& added) {
  if (added.positions.empty()) return "None";  // the byte cells' own word
  // Positions are handed out consecutively, so the first and last pair describe all of them:
  // (1,12) through (4,15) give "12-15".
  const int first = added.positions.front().second;
  const int last = added.positions.back().second;
  return first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
}

ImportResult importFrames(const CanFramesEditor& table, const std::vector<NewFrame>& frames, int start,
                          const CanFramesEditor* otherTable) {
  ImportResult result;
  // A start outside the position array returns only the error, with no rows and no skipped frames.
  if (start < 0 || start >= CanFramesEditor::kMaxByte) {
    result.error = Note{msg::kDbcBadStart, {}};
    return result;
  }
  const Grid& grid = table.grid();
  const bool send = table.direction() == CanFramesEditor::Direction::Send;
  const int columns = grid.columnCount();
  // Row writes cover columns 1..C-1, so the mnemonic is the last cell written.
  const int mnemonic = columns - 1;

  // What the list already holds: identifiers with their format, and used positions.
  const int extent = grid.extent();
  std::unordered_map<int64_t, int> listed;
  std::array<bool, CanFramesEditor::kMaxByte> used{};
  for (int r = 1; r <= extent; ++r) {
    if (const auto id = parseIntText(grid.cell(r, CanFramesEditor::kCobId))) {
      // Any Type text other than the exact 11-bit text counts as extended, an empty cell included;
      // emplace keeps the first row of a repeated key.
      const bool extended = trim(grid.cell(r, CanFramesEditor::kType)) != kType11;
      listed.emplace(idKey(*id, extended), r);
    }
  }
  markUsed(table, used);

  // The other table's positions block new ones, but its identifiers are never treated as listed.
  if (otherTable != nullptr) markUsed(*otherTable, used);

  int row = extent + 1;
  for (const NewFrame& f : frames) {
    // A reason set by the caller takes precedence over the own checks; these skips carry
    // existingRow 0.
    if (auto why = f.unusable ? f.unusable : cannotCarry(f)) {
      result.skipped.push_back({f.name, std::move(*why), 0});
      continue;
    }
    const int64_t key = idKey(f.id, f.extended);
    // Rows added by this call join `listed` below, so a second frame with the same key is skipped
    // and points at the new row.
    if (const auto it = listed.find(key); it != listed.end()) {
      result.skipped.push_back({f.name, Note{msg::kDbcAlreadyListed, {std::to_string(it->second)}}, it->second});
      continue;
    }
    // Bytes outside 1..length, and any byte not above the one kept before it, are dropped:
    // {3,1,3,4} with length 4 keeps {3,4}.
    std::vector<int> mapped;
    for (const int b : f.mappedBytes)
      if (b >= 1 && b <= f.length && (mapped.empty() || b > mapped.back())) mapped.push_back(b);
    // All or nothing: the reset drops the rows, added frames and skipped frames gathered so far,
    // and only the error remains.
    if (row > grid.rowCount()) {
      result = ImportResult{};
      result.error = Note{msg::kDbcNoFreeRow, {f.name}};
      return result;
    }
    // Positions taken by earlier frames of this call are already marked in `used`, so each frame's
    // run lies outside theirs.
    const int first = findRun(used, start, static_cast<int>(mapped.size()));
    if (first < 0) {
      result = ImportResult{};
      result.error = Note{msg::kDbcNoFreePositions, {f.name, std::to_string(mapped.size()), std::to_string(start)}};
      return result;
    }

    RowWrite write{row, std::vector<std::string>(static_cast<size_t>(columns - 1))};
    // Column 1 sits at index 0 of the row's texts.
    auto cell = [&](int col) -> std::string& { return write.texts[static_cast<size_t>(col - 1)]; };
    AddedFrame added{row, cobIdText(f.id), f.name, {}};
    // Column 1 is the Enable cell, so every new row is enabled.
    cell(1) = "Y";
    cell(CanFramesEditor::kCobId) = added.cobId;
    cell(CanFramesEditor::kType) = f.extended ? kType29 : kType11;
    cell(CanFramesEditor::kDim) = std::to_string(f.length);
    if (send) {
      // With cycleMs 100 and no alsoOnChange, the cells read OnChange "N", OnCMD "N", OnTimer "Y",
      // Time "100". With no cycle, or one of 0, they read "Y", "N", "N", "0".
      const bool timer = f.cycleMs && *f.cycleMs > 0;
      cell(5) = timer && !f.alsoOnChange ? "N" : "Y";  // OnChange
      cell(6) = "N";                                   // OnCMD
      cell(7) = timer ? "Y" : "N";                     // OnTimer
      cell(8) = timer ? std::to_string(*f.cycleMs) : "0";
    } else {
      cell(5) = std::to_string(f.timeoutMs.value_or(0));  // TimeOut
    }
    // Every byte cell up to the length reads "None" first, so unmapped bytes show no position;
    // cells beyond the length stay empty.
    for (int k = 1; k <= f.length; ++k) cell(table.byteColumn(k)) = "None";
    int pos = first;
    // Mapped bytes {2,3} with first 40 put 40 into Byte2 and 41 into Byte3, and record the pairs
    // (2,40) and (3,41).
    for (const int b : mapped) {
      cell(table.byteColumn(b)) = std::to_string(pos);
      used[static_cast<size_t>(pos)] = true;
      added.positions.emplace_back(b, pos);
      ++pos;
    }
    cell(mnemonic) = f.name;
    listed.emplace(key, row);
    result.rows.push_back(std::move(write));
    result.added.push_back(std::move(added));
    ++row;
  }
  return result;
}

std::unique_ptr<CanFramesEditor> savedOtherTable(const ProjectPaths& paths, CanFramesEditor::Direction direction) {
  const bool receive = direction == CanFramesEditor::Direction::Receive;
  // The table of the opposite direction is built and then loaded from that direction's saved file.
  auto other = std::make_unique<CanFramesEditor>(receive ? CanFramesEditor::Direction::Send
                                                         : CanFramesEditor::Direction::Receive);
  other->load(receive ? paths.sendFrames : paths.receiveFrames);
  return other;
}

// Send compares the transmitter exactly; receive needs a signal listing the node, so a message
// without signals never goes to the receive table.
bool nodeTakes(const DbcMessage& m, std::string_view node, CanFramesEditor::Direction direction) {
  if (direction == CanFramesEditor::Direction::Send) return m.transmitter == node;
  for (const DbcSignal& s : m.signalList)
    if (std::find(s.receivers.begin(), s.receivers.end(), node) != s.receivers.end()) return true;
  return false;
}

std::string importSummary(const ImportResult& result, const TextTable& texts, size_t limit) {
  std::string out;
  // Counts the lines not shown: 12 added frames with limit 10 append "… (2)".
  const auto more = [&](size_t total) {
    if (total > limit) out += "  … (" + std::to_string(total - limit) + ")\n";
  };
  if (result.added.empty()) {
    out += texts.message(msg::kDbcNothingImported) + "\n";
  } else {
    out += texts.message(msg::kDbcAdded, {std::to_string(result.added.size())}) + "\n";
    for (size_t i = 0; i < result.added.size() && i < limit; ++i) {
      const AddedFrame& a = result.added[i];
      out += "  " + texts.message(msg::kDbcRowAdded, {std::to_string(a.row), a.cobId, a.name, positionsText(a)}) + "\n";
    }
    more(result.added.size());
  }
  if (!result.skipped.empty()) {
    out += texts.message(msg::kDbcSkipped, {std::to_string(result.skipped.size())}) + "\n";
    for (size_t i = 0; i < result.skipped.size() && i < limit; ++i)
      out += "  " + result.skipped[i].name + ": " + noteText(result.skipped[i].reason, texts) + "\n";
    more(result.skipped.size());
  }
  // Drops the final newline so the text ends with its last line.
  if (!out.empty()) out.pop_back();
  return out;
}

NewFrame frameFromDbc(const DbcMessage& message, bool allBytes) {
  NewFrame f;
  f.id = message.id;
  f.extended = message.extended;
  f.length = message.dlc;
  f.name = message.name;
  // When the message is unusable but carries no reason, f.unusable stays empty and cannotCarry
  // decides.
  if (!message.usable) f.unusable = message.reason;
  // A message without a signal maps every byte; one whose signals all lie beyond its length maps none
  // (the reader has warned about those signals).
  if (allBytes || message.signalList.empty()) {
    // The bound of 8 keeps a DLC above 8 to bytes 1..8; cannotCarry still skips such a frame later
    // for its length.
    for (int b = 1; b <= std::min(message.dlc, 8); ++b) f.mappedBytes.push_back(b);
  } else {
    f.mappedBytes = message.coveredBytes();
  }
  // Frames from a DBC always get TimeOut 0.
  f.timeoutMs = 0;
  f.cycleMs = message.cycleTimeMs;
  return f;
}

}  // namespace konfex
