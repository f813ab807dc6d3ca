// Marks a table editor shows on its cells while the user types: every cell OK's validation would reject,
// with the very message OK would give for it (the rules are the ones validate() walks, not a copy), rows
// below the end of the list that still hold data, byte positions that two receive frames put, identifiers
// two enabled frames of one table hold, and send bytes that no receive frame feeds. The marks never decide anything: OK
// still validates on its own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/editors/grid.h"
#include "core/editors/table_editor.h"
#include "core/lang/text_table.h"

namespace konfex {

enum class MarkKind {
  Error,            // OK would reject this cell; the text is OK's message for it
  NotSaved,         // the row lies below the end of the list and holds data: saving drops it
  Conflict,         // a receive byte position that another byte also puts; the text names the other row(s)
  Duplicate,        // a CobID (with its format) another enabled row of the table also holds; names the other(s)
  FedFromEthernet,  // a send byte position no enabled receive frame puts (a quiet note, not a fault)
  Accepted,         // the adapter accepted the connection this row describes (a test of the row as it stands)
  Refused,          // the adapter refused it, did not answer or sent no inputs; the text says which and why
};

struct CellMark {
  int row = 0;  // 1-based data row
  int col = 0;  // grid column, hidden columns counted
  MarkKind kind = MarkKind::Error;
  std::string text;
};

// A position of the data array that more than one byte of the enabled receive list puts.
struct PositionConflict {
  int position = 0;
  std::vector<int> rows;  // the rows that put it: distinct, 1-based, ascending
};

// An identifier with its format that more than one enabled list row of a frame table holds.
struct DuplicateId {
  uint32_t id = 0;
  bool extended = false;
  std::vector<int> rows;  // 1-based, ascending
  bool operator==(const DuplicateId&) const = default;
};

// The marks of one table. One mark per cell at most; where several apply, Error wins over Conflict,
// Conflict over Duplicate, Duplicate over Refused, Refused over NotSaved, NotSaved over Accepted, Accepted over
// FedFromEthernet.
class TableMarks {
 public:
  TableMarks() = default;
  TableMarks(int rows, int columns);

  // The mark of a cell, or nullptr; constant time. Out-of-range cells have none.
  const CellMark* at(int row, int col) const;
  // Every mark, in row order and, within a row, in column order.
  const std::vector<CellMark>& all() const { return marks_; }
  bool empty() const { return marks_.empty(); }

  // For the status line.
  int listed() const { return listed_; }        // rows in the list (frames or connections), disabled ones included
  int enabled() const { return enabled_; }      // of those, the enabled ones
  int errors() const { return errors_; }        // cells marked Error
  int conflicts() const { return conflicts_; }  // cells marked Conflict
  int conflictPositions() const { return conflictPositions_; }  // distinct positions in conflict
  int duplicateIds() const { return duplicateIds_; }            // distinct identifiers held twice
  int notSavedRows() const { return notSavedRows_; }            // rows holding a NotSaved mark
  int fedFromEthernet() const { return fedFromEthernet_; }      // cells marked FedFromEthernet
  int accepted() const { return accepted_; }                    // cells marked Accepted
  int refused() const { return refused_; }                      // cells marked Refused

  // Where a click on the status line goes: the first Error, Conflict or Duplicate mark in row order; when there is
  // none, the first NotSaved mark; else nullptr. FedFromEthernet marks are never "first".
  const CellMark* first() const;

  // Building (used by computeMarks). add() keeps the stronger of two marks on one cell; finish() orders
  // the marks and counts them.
  void add(int row, int col, MarkKind kind, std::string text);
  void setListed(int listed, int enabled) {
    listed_ = listed;
    enabled_ = enabled;
  }
  void setConflictPositions(int count) { conflictPositions_ = count; }
  void setDuplicateIds(int count) { duplicateIds_ = count; }
  void finish();

 private:
  size_t index(int row, int col) const {
    return static_cast<size_t>(row) * static_cast<size_t>(columns_) + static_cast<size_t>(col);
  }

  int rows_ = 0;
  int columns_ = 0;
  std::vector<int32_t> cellIndex_;  // (rows + 1) x columns; -1: no mark, else an index into marks_
  std::vector<CellMark> marks_;
  int listed_ = 0, enabled_ = 0, errors_ = 0, conflicts_ = 0, conflictPositions_ = 0, duplicateIds_ = 0,
      notSavedRows_ = 0, fedFromEthernet_ = 0, accepted_ = 0, refused_ = 0;
};

// All marks of a table editor as its grid stands. For a send table, `receiveGrid` (the receive table's
// grid, as saved or as its dialog shows it) gives the FedFromEthernet marks; without it there are none.
// `results` are marks found elsewhere (what the adapters said of the rows); they take their place by the
// same strength rule.
TableMarks computeMarks(const TableEditor& editor, const TextTable& texts, const Grid* receiveGrid = nullptr,
                        std::span<const CellMark> results = {});

// The positions that two bytes of the enabled receive list put (two frames, or two bytes of one frame):
// list rows (up to the first empty CobID) whose Enable reads "Y" as the editor reads it and whose
// Dimension is an integer text from 1 to 8, bytes 1 to Dimension, each position the cell trimmed and read
// as an integer text from 0 to 1499 ("None" and empty cells put nothing). Ascending by position.
std::vector<PositionConflict> receiveConflicts(const Grid& receiveGrid);

// The identifiers that two enabled list rows of a frame table (receive or send) hold with the same format:
// rows as collected for the conflicts above, CobID an integer text; the format is 11-bit only for the exact
// type "2.0A (11 bits)", as OK's validation and the monitor read it. In the order of their first row.
std::vector<DuplicateId> duplicateIds(const Grid& frameGrid);

}  // namespace konfex
