/*
 * Builds the per-cell marks a table editor shows. computeMarks() adds, in order: Error marks from
 * the editor's own fault walk, NotSaved marks below the extent, then for CAN frame editors
 * Conflict marks on receive byte positions put more than once, Duplicate marks on CobIDs, and
 * FedFromEthernet marks on send bytes the receive grid does not put, then the caller's results.
 * TableMarks keeps at most one mark per cell through cellIndex_ and strength(), so the stronger
 * mark wins whatever the order of add() calls; between equal strengths the first mark stays.
 * finish() must come after the last add(): it puts the marks into row and column order, rewrites
 * the cell index and counts them. collectPuts() and PutsByPosition serve both computeMarks() and
 * receiveConflicts().
 */
#include "core/editors/live_marks.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <unordered_map>

#include "core/editors/editors.h"
#include "core/editors/number_text.h"
#include "core/io/text.h"
#include "core/lang/messages.h"

namespace konfex {

namespace {

// Stronger marks replace weaker ones on the same cell.
int strength(MarkKind kind) {
  // add() keeps an existing mark of equal or greater strength, so FedFromEthernet at 0 never
  // replaces anything.
  switch (kind) {
    case MarkKind::Error: return 6;
    case MarkKind::Conflict: return 5;
    case MarkKind::Duplicate: return 4;
    case MarkKind::Refused: return 3;
    case MarkKind::NotSaved: return 2;
    case MarkKind::Accepted: return 1;
    case MarkKind::FedFromEthernet: break;
  }
  return 0;
}

// Positions 0 to kPositions-1 are valid; the same bound sizes PutsByPosition and the fed bitset.
constexpr int kPositions = CanFramesEditor::kMaxByte;

// One byte of a frame that names a position of the data array.
struct BytePut {
  // col is the grid column of the byte cell, so a mark lands on it directly.
  int position;
  int row;
  int col;
};

// The bytes of the enabled list rows of a frame grid that name a valid position, in row and byte order.
// A row counts when the editor reads its Enable as "Y" and its Dimension as 1 to 8; its bytes 1 to
// Dimension count when the trimmed cell reads as an integer text from 0 to 1499.
void collectPuts(const Grid& grid, std::vector<BytePut>& out) {
  // The vector is cleared first, so a caller can reuse one buffer.
  out.clear();
  int firstByte = 0;
  // The byte columns follow the "Byte1" column one by one, so byte k+1 sits at firstByte + k.
  for (int c = 1; c < grid.columnCount() && firstByte == 0; ++c)
    if (const char* a = grid.column(c).attribute; a != nullptr && std::strcmp(a, "Byte1") == 0) firstByte = c;
  // A grid without a "Byte1" column puts nothing.
  if (firstByte == 0) return;
  const int rows = grid.extent();
  for (int r = 1; r <= rows; ++r) {
    // Enable is trimmed and compared without case, so " y " counts as enabled.
    if (toUpperAscii(trim(grid.cell(r, 1))) != "Y") continue;
    // A Dimension that is not an integer text reads as -1 and the row is skipped.
    const int32_t length = intTextOr(grid.cell(r, CanFramesEditor::kDim), -1);
    if (length < 1 || length > 8) continue;
    for (int k = 0; k < length; ++k) {
      const int col = firstByte + k;
      const std::string_view cell = trim(grid.cell(r, col));
      if (cell.empty() || cell == "None") continue;
      const int32_t position = intTextOr(cell, -1);
      if (position >= 0 && position < kPositions) out.push_back({position, r, col});
    }
  }
}

// The puts grouped by position (counting sort: stable, so each group stays in row and byte order).
struct PutsByPosition {
  // start[p+1] first counts position p, then prefix sums turn the counts into offsets. Example:
  // puts at 3, 1, 3 give start[2]=1 and start[4]=2, then start[1..4] = 0, 1, 1, 3, so position 1
  // is [0,1) and position 3 is [1,3).
  std::array<uint16_t, kPositions + 1> start{};  // group of position p: [start[p], start[p + 1])
  std::vector<BytePut> puts;

  explicit PutsByPosition(const std::vector<BytePut>& unordered) : puts(unordered.size()) {
    for (const BytePut& p : unordered) ++start[static_cast<size_t>(p.position) + 1];
    for (size_t p = 1; p <= kPositions; ++p) start[p] = static_cast<uint16_t>(start[p] + start[p - 1]);
    // next holds one write cursor per position; walking unordered in its own order keeps each
    // group stable.
    std::array<uint16_t, kPositions + 1> next = start;
    for (const BytePut& p : unordered) puts[next[static_cast<size_t>(p.position)]++] = p;
  }
  size_t begin(int position) const { return start[static_cast<size_t>(position)]; }
  size_t end(int position) const { return start[static_cast<size_t>(position) + 1]; }
};

// Example: {3, 7, 12} gives "3, 7, 12"; an empty vector gives an empty text.
std::string rowList(const std::vector<int>& rows) {
  std::string text;
  for (const int r : rows) {
    if (!text.empty()) text += ", ";
    text += std::to_string(r);
  }
  return text;
}

}  // namespace

TableMarks::TableMarks(int rows, int columns)
    : rows_(rows), columns_(columns), cellIndex_(static_cast<size_t>(rows + 1) * static_cast<size_t>(columns), -1) {}

const CellMark* TableMarks::at(int row, int col) const {
  if (row < 1 || row > rows_ || col < 0 || col >= columns_) return nullptr;
  const int32_t i = cellIndex_[index(row, col)];
  return i < 0 ? nullptr : &marks_[static_cast<size_t>(i)];
}

void TableMarks::add(int row, int col, MarkKind kind, std::string text) {
  if (row < 1 || row > rows_ || col < 0 || col >= columns_) return;
  int32_t& i = cellIndex_[index(row, col)];
  // The stronger mark replaces kind and text in place and keeps its slot in marks_, so cellIndex_
  // stays correct.
  if (i >= 0) {
    CellMark& existing = marks_[static_cast<size_t>(i)];
    if (strength(existing.kind) >= strength(kind)) return;
    existing.kind = kind;
    existing.text = std::move(text);
    return;
  }
  i = static_cast<int32_t>(marks_.size());
  marks_.push_back({row, col, kind, std::move(text)});
}

void TableMarks::finish() {
  const auto before = [](const CellMark& a, const CellMark& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  };
  // Marks are in the order they were added, and several passes add them, so they are often out of
  // row order.
  if (!std::is_sorted(marks_.begin(), marks_.end(), before)) {
    // The cell index is in row order already: walking it orders the marks without comparing them.
    std::vector<CellMark> ordered;
    ordered.reserve(marks_.size());
    for (int32_t& i : cellIndex_) {
      if (i < 0) continue;
      ordered.push_back(std::move(marks_[static_cast<size_t>(i)]));
      // The cell's index is rewritten as its mark moves, so at() keeps working after the reorder.
      i = static_cast<int32_t>(ordered.size() - 1);
    }
    marks_ = std::move(ordered);
  }
  // Every count is rebuilt from the final marks.
  errors_ = conflicts_ = notSavedRows_ = fedFromEthernet_ = accepted_ = refused_ = 0;
  int lastNotSavedRow = 0;
  for (const CellMark& m : marks_) {
    switch (m.kind) {
      case MarkKind::Error: ++errors_; break;
      case MarkKind::Conflict: ++conflicts_; break;
      case MarkKind::NotSaved:
        // Marks are in row order now, so each row's NotSaved marks are counted once, even with
        // other kinds between them.
        if (m.row != lastNotSavedRow) ++notSavedRows_;
        lastNotSavedRow = m.row;
        break;
      case MarkKind::FedFromEthernet: ++fedFromEthernet_; break;
      // Duplicates are counted per identifier through setDuplicateIds(), not per cell.
      case MarkKind::Duplicate: break;
      case MarkKind::Accepted: ++accepted_; break;
      case MarkKind::Refused: ++refused_; break;
    }
  }
}

const CellMark* TableMarks::first() const {
  const CellMark* notSaved = nullptr;
  for (const CellMark& m : marks_) {
    // Error, Conflict and Duplicate rank alike here: the earliest in row order wins. Accepted,
    // Refused and FedFromEthernet marks are never returned.
    if (m.kind == MarkKind::Error || m.kind == MarkKind::Conflict || m.kind == MarkKind::Duplicate) return &m;
    if (m.kind == MarkKind::NotSaved && notSaved == nullptr) notSaved = &m;
  }
  return notSaved;
}

std::vector<PositionConflict> receiveConflicts(const Grid& receiveGrid) {
  std::vector<BytePut> unordered;
  collectPuts(receiveGrid, unordered);
  const PutsByPosition byPosition(unordered);
  std::vector<PositionConflict> out;
  for (int p = 0; p < kPositions; ++p) {
    const size_t b = byPosition.begin(p), e = byPosition.end(p);
    // A position put only once is no conflict.
    if (e - b < 2) continue;
    PositionConflict conflict{p, {}};
    // Example: position 12 put by bytes 1 and 3 of row 2 and by row 5 gives rows {2, 5}; skipping
    // a repeat of the last row dedupes because the group is in row order.
    for (size_t i = b; i < e; ++i)  // in row order already
      if (conflict.rows.empty() || conflict.rows.back() != byPosition.puts[i].row)
        conflict.rows.push_back(byPosition.puts[i].row);
    out.push_back(std::move(conflict));
  }
  return out;
}

std::vector<DuplicateId> duplicateIds(const Grid& frameGrid) {
  std::unordered_map<uint64_t, size_t> seen;  // identifier and format -> index into `all`
  std::vector<DuplicateId> all;
  const int rows = frameGrid.extent();
  for (int r = 1; r <= rows; ++r) {
    if (toUpperAscii(trim(frameGrid.cell(r, 1))) != "Y") continue;
    const std::optional<int32_t> id = parseIntText(frameGrid.cell(r, CanFramesEditor::kCobId));
    // A CobID that does not parse, or is negative, is skipped.
    if (!id || *id < 0) continue;
    // Any type other than the exact trimmed 11-bit text, an empty one included, counts as
    // extended.
    const bool extended = trim(frameGrid.cell(r, CanFramesEditor::kType)) != "2.0A (11 bits)";
    // Example: id 256 gives key 512 as 11-bit and 513 as extended, so one number in both formats
    // is no duplicate.
    const uint64_t key = uint64_t{static_cast<uint32_t>(*id)} << 1 | (extended ? 1u : 0u);
    // The map holds an index into all, so identifiers keep the order of their first row.
    const auto [it, isNew] = seen.try_emplace(key, all.size());
    if (isNew) all.push_back({static_cast<uint32_t>(*id), extended, {}});
    all[it->second].rows.push_back(r);
  }
  // Identifiers held by one row only are dropped.
  std::erase_if(all, [](const DuplicateId& d) { return d.rows.size() < 2; });
  return all;
}

TableMarks computeMarks(const TableEditor& editor, const TextTable& texts, const Grid* receiveGrid,
                        std::span<const CellMark> results) {
  const Grid& grid = editor.grid();
  TableMarks marks(grid.rowCount(), grid.columnCount());

  // What OK rejects, cell by cell: OK's own walk, told not to stop at the first fault.
  editor.walkFaults(texts, [&marks](int row, int col, std::string message) {
    marks.add(row, col, MarkKind::Error, std::move(message));
    return true;
  });

  const int listed = grid.extent();
  int enabled = 0;
  for (int r = 1; r <= listed; ++r)
    if (editor.editorSeesEnabled(grid.cell(r, 1))) ++enabled;
  marks.setListed(listed, enabled);

  // Rows that saving drops although they hold data.
  if (listed < grid.rowCount()) {
    std::string notSaved;
    for (int r = listed + 1; r <= grid.rowCount(); ++r) {
      if (!grid.rowHoldsData(r)) continue;
      // The text is built once, at the first row with data, and names listed + 1, the row where
      // the list ends.
      if (notSaved.empty()) notSaved = texts.message(msg::kMarkNotSaved, {std::to_string(listed + 1)});
      for (int c = 1; c < grid.columnCount(); ++c) {
        const ColumnLayout& col = grid.column(c);
        // The same filter as rowHoldsData(), so only the cells that make a row count are marked.
        if (col.kind != ColumnKind::CheckBox && !col.hidden && !trim(grid.cell(r, c)).empty())
          marks.add(r, c, MarkKind::NotSaved, notSaved);
      }
    }
  }

  // Conflict, Duplicate and FedFromEthernet marks apply only to CAN frame editors.
  const auto* frames = dynamic_cast<const CanFramesEditor*>(&editor);
  if (frames != nullptr && frames->direction() == CanFramesEditor::Direction::Receive) {
    std::vector<BytePut> unordered;
    collectPuts(grid, unordered);
    const PutsByPosition byPosition(unordered);
    int conflictPositions = 0;
    std::vector<int> others;
    for (int p = 0; p < kPositions; ++p) {
      const size_t b = byPosition.begin(p), e = byPosition.end(p);
      if (e - b < 2) continue;
      ++conflictPositions;
      const std::string position = std::to_string(p);
      for (size_t i = b; i < e; ++i) {
        // The other bytes' rows; the own row too when another byte of the same frame puts here.
        others.clear();
        for (size_t j = b; j < e; ++j)
          if (j != i && (others.empty() || others.back() != byPosition.puts[j].row))
            others.push_back(byPosition.puts[j].row);
        const BytePut& put = byPosition.puts[i];
        marks.add(put.row, put.col, MarkKind::Conflict,
                  texts.message(others.size() == 1 ? msg::kMarkConflict : msg::kMarkConflictRows,
                                {position, rowList(others)}));
      }
    }
    marks.setConflictPositions(conflictPositions);
  }
  if (frames != nullptr) {
    const std::vector<DuplicateId> duplicates = duplicateIds(grid);
    for (const DuplicateId& d : duplicates)
      for (const int row : d.rows) {
        std::vector<int> others;
        for (const int other : d.rows)
          if (other != row) others.push_back(other);
        marks.add(row, CanFramesEditor::kCobId, MarkKind::Duplicate,
                  texts.message(others.size() == 1 ? msg::kMarkDuplicate : msg::kMarkDuplicateRows,
                                {std::string(trim(grid.cell(row, CanFramesEditor::kCobId))), rowList(others)}));
      }
    // The count is per identifier, not per marked cell.
    marks.setDuplicateIds(static_cast<int>(duplicates.size()));
  }
  if (frames != nullptr && frames->direction() == CanFramesEditor::Direction::Send && receiveGrid != nullptr) {
    std::vector<BytePut> puts;
    collectPuts(*receiveGrid, puts);
    // Every position any enabled receive byte puts; a send byte outside this set gets the weakest
    // mark, which any other mark on the cell overrides.
    std::bitset<kPositions> fed;
    for (const BytePut& p : puts) fed.set(static_cast<size_t>(p.position));
    std::vector<BytePut> takes;
    collectPuts(grid, takes);
    for (const BytePut& t : takes)
      if (!fed.test(static_cast<size_t>(t.position)))
        marks.add(t.row, t.col, MarkKind::FedFromEthernet,
                  texts.message(msg::kMarkFedFromEthernet, {std::to_string(t.position)}));
  }

  // Results go in last, under the same strength rule, so an Error on a cell still wins over an
  // Accepted result.
  for (const CellMark& m : results) marks.add(m.row, m.col, m.kind, m.text);
  marks.finish();
  return marks;
}

}  // namespace konfex
