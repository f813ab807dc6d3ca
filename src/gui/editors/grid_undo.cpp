/*
 * Holds the undo steps of the table editors and SavedRows, a compact copy of grid rows. SavedRows
 * packs the texts of columns 1..N-1 for a range of rows into one string, with one end offset per
 * cell. GridCommand is the shared base: redo applies the step, except on the first push of a step
 * that was already done, and undo reverts it. Both report the touched rows through gridEdited.
 * Undo always emits revisited, and redo emits it only after the push, so the view moves to the
 * step.
 */
#include "gui/editors/grid_undo.h"

#include <algorithm>

#include "gui/editors/grid_view.h"

namespace konfex {

SavedRows::SavedRows(const Grid& grid, int firstRow, int lastRow)
    : first_(std::max(firstRow, 1)), perRow_(grid.columnCount() - 1) {
  lastRow = std::min(lastRow, grid.rowCount());
  // The range is clamped to the grid. For example, rows 510..520 on a 512-row grid save 3 rows,
  // and a range outside the grid saves none.
  count_ = std::max(0, lastRow - first_ + 1);
  size_t size = 0;
  // A first pass sums the text sizes so that text_ allocates only once.
  for (int r = first_; r <= lastRow; ++r)
    for (int c = 1; c <= perRow_; ++c) size += grid.cell(r, c).size();
  text_.reserve(size);
  ends_.reserve(static_cast<size_t>(count_) * static_cast<size_t>(perRow_));
  for (int r = first_; r <= lastRow; ++r) {
    for (int c = 1; c <= perRow_; ++c) {
      text_ += grid.cell(r, c);
      // ends_ holds each cell's end offset in text_. For example, cells "ab", "" and "c" give
      // text_ "abc" and ends_ 2, 2, 3, so cell k spans ends_[k-1]..ends_[k].
      ends_.push_back(static_cast<uint32_t>(text_.size()));
    }
  }
}

std::vector<std::string> SavedRows::row(int index) const {
  std::vector<std::string> texts;
  texts.reserve(static_cast<size_t>(perRow_));
  // index counts saved rows from 0, not grid rows.
  const size_t firstCell = static_cast<size_t>(index) * static_cast<size_t>(perRow_);
  size_t begin = firstCell == 0 ? 0 : ends_[firstCell - 1];
  for (size_t i = firstCell; i < firstCell + static_cast<size_t>(perRow_); ++i) {
    texts.emplace_back(text_, begin, ends_[i] - begin);
    begin = ends_[i];
  }
  return texts;
}

void SavedRows::restore(Grid& grid) const {
  // Each saved row goes back to its own grid row, starting at first_.
  for (int i = 0; i < count_; ++i) grid.putRow(first_ + i, row(i));
}

GridCommand::GridCommand(GridModel& model, const QString& name, bool alreadyDone)
    : QUndoCommand(name), model_(model), skipRedo_(alreadyDone) {}

void GridCommand::redo() {
  // For a step whose change was already made, the redo run by push must not apply it a second
  // time; later redos do apply it.
  if (skipRedo_)
    skipRedo_ = false;
  else
    apply(model_.grid());
  const auto [first, last] = rows();
  model_.gridEdited(first, last);
  // A step done again (not when it is first made) is shown where it happened, as its undo is.
  if (pushed_) emit model_.revisited(first, column());
  pushed_ = true;
}

void GridCommand::undo() {
  revert(model_.grid());
  const auto [first, last] = rows();
  model_.gridEdited(first, last);
  // Undo always takes the view to the step's row and column.
  emit model_.revisited(first, column());
}

SetCellCommand::SetCellCommand(GridModel& model, int row, int col, std::string before, std::string after)
    : GridCommand(model, QString(), false),
      row_(row),
      col_(col),
      before_(std::move(before)),
      after_(std::move(after)) {}

DeleteRowCommand::DeleteRowCommand(GridModel& model, const QString& name, int row, SavedRows deleted, bool alreadyDone)
    : GridCommand(model, name, alreadyDone), row_(row), deleted_(std::move(deleted)) {}

void DeleteRowCommand::revert(Grid& grid) {
  // Inserts a row at the deleted position, then puts the saved texts back into it.
  grid.insertRow(row_, false);
  deleted_.restore(grid);
}

std::pair<int, int> DeleteRowCommand::rows() const {
  // Repaints from the row to the end, because every row below it moved.
  return {row_, model_.grid().rowCount()};
}

InsertRowCommand::InsertRowCommand(GridModel& model, const QString& name, int row)
    : GridCommand(model, name, false),
      row_(row),
      lastRow_(model.grid(), model.grid().rowCount(), model.grid().rowCount()) {}

void InsertRowCommand::revert(Grid& grid) {
  grid.deleteRow(row_);
  lastRow_.restore(grid);
}

std::pair<int, int> InsertRowCommand::rows() const {
  return {row_, model_.grid().rowCount()};
}

PutRowsCommand::PutRowsCommand(GridModel& model, const QString& name, std::vector<RowWrite> rows,
                               std::vector<RowWrite> before, bool alreadyDone)
    : GridCommand(model, name, alreadyDone), after_(std::move(rows)), before_(std::move(before)), span_{1, 0} {
  if (!after_.empty()) {
    span_ = {after_.front().row, after_.front().row};
    // The span runs from the lowest to the highest row written: writes to rows 7, 3 and 5 give
    // 3..7.
    for (const RowWrite& w : after_) span_ = {std::min(span_.first, w.row), std::max(span_.second, w.row)};
  }
}

void PutRowsCommand::apply(Grid& grid) {
  for (const RowWrite& w : after_) grid.putRow(w.row, w.texts);
}

void PutRowsCommand::revert(Grid& grid) {
  // Backwards, so a row written twice in one step gets its first content back.
  for (auto it = before_.rbegin(); it != before_.rend(); ++it) grid.putRow(it->row, it->texts);
}

int blockLastRow(const Grid& grid, int row, std::string_view block) {
  // An empty block covers no rows: the result is row - 1, one less than the first row.
  if (block.empty()) return row - 1;
  int lines = static_cast<int>(std::count(block.begin(), block.end(), '\n'));
  // A last line without a newline still counts, so "a\nb" and "a\nb\n" both give 2 lines.
  if (block.back() != '\n') ++lines;
  // Clamped to the grid's end: 4 lines from row 511 on a 512-row grid end at 512.
  return std::min(grid.rowCount(), row + lines - 1);
}

PasteBlockCommand::PasteBlockCommand(GridModel& model, const QString& name, int row, int col, std::string block)
    : GridCommand(model, name, false),
      row_(row),
      col_(col),
      block_(std::move(block)),
      before_(model.grid(), row, blockLastRow(model.grid(), row, block_)) {}

}  // namespace konfex
