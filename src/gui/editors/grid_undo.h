// The steps of a table dialog's undo history. Each step calls the core grid's own operation (cell set, row
// delete and insert, whole-row writes, block paste) and keeps only what it needs to go back: the texts it
// overwrote, never a copy of the whole table. The grid stays the only place a table changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QUndoCommand>

#include "core/editors/grid.h"

namespace konfex {

class GridModel;

// The texts of columns 1..C-1 of a run of rows, packed into one buffer: a 512-row step costs a few
// allocations, not one per cell.
class SavedRows {
 public:
  SavedRows() = default;
  SavedRows(const Grid& grid, int firstRow, int lastRow);

  // Writes the saved texts back through the grid's whole-row write.
  void restore(Grid& grid) const;
  std::vector<std::string> row(int index) const;
  int firstRow() const { return first_; }
  int lastRow() const { return first_ + count_ - 1; }
  size_t bytes() const { return text_.capacity() + ends_.capacity() * sizeof(uint32_t); }

 private:
  int first_ = 1;
  int count_ = 0;
  int perRow_ = 0;
  std::string text_;
  std::vector<uint32_t> ends_;  // end offset of each cell in text_
};

// A step already done when it is pushed (the core's row operation asked its question and wrote) skips its
// first redo; every later redo and undo calls the grid.
class GridCommand : public QUndoCommand {
 public:
  void redo() final;
  void undo() final;

 protected:
  GridCommand(GridModel& model, const QString& name, bool alreadyDone);
  virtual void apply(Grid& grid) = 0;
  virtual void revert(Grid& grid) = 0;
  // The rows a step may change, for the view to repaint.
  virtual std::pair<int, int> rows() const = 0;
  // The column the step was made in; 0 for a whole-row step.
  virtual int column() const { return 0; }

  GridModel& model_;

 private:
  bool skipRedo_;
  bool pushed_ = false;
};

class SetCellCommand final : public GridCommand {
 public:
  SetCellCommand(GridModel& model, int row, int col, std::string before, std::string after);

 protected:
  void apply(Grid& grid) override { grid.setCell(row_, col_, after_); }
  void revert(Grid& grid) override { grid.setCell(row_, col_, before_); }
  std::pair<int, int> rows() const override { return {row_, row_}; }
  int column() const override { return col_; }

 private:
  int row_, col_;
  std::string before_, after_;
};

// Delete Row: undo inserts an empty row back and writes the deleted texts into it.
class DeleteRowCommand final : public GridCommand {
 public:
  DeleteRowCommand(GridModel& model, const QString& name, int row, SavedRows deleted, bool alreadyDone);

 protected:
  void apply(Grid& grid) override { grid.deleteRow(row_); }
  void revert(Grid& grid) override;
  std::pair<int, int> rows() const override;

 private:
  int row_;
  SavedRows deleted_;
};

// Insert Row: undo deletes the row again and gives the last row back the texts the insert pushed out.
class InsertRowCommand final : public GridCommand {
 public:
  InsertRowCommand(GridModel& model, const QString& name, int row);

 protected:
  void apply(Grid& grid) override { grid.insertRow(row_, true); }
  void revert(Grid& grid) override;
  std::pair<int, int> rows() const override;

 private:
  int row_;
  SavedRows lastRow_;
};

// Whole rows written at once: Paste Row, an import, rows learned elsewhere.
class PutRowsCommand final : public GridCommand {
 public:
  PutRowsCommand(GridModel& model, const QString& name, std::vector<RowWrite> rows, std::vector<RowWrite> before,
                 bool alreadyDone);

 protected:
  void apply(Grid& grid) override;
  void revert(Grid& grid) override;
  std::pair<int, int> rows() const override { return span_; }

 private:
  std::vector<RowWrite> after_;
  std::vector<RowWrite> before_;
  std::pair<int, int> span_;
};

// A block pasted from the system clipboard at (row, col): one step however many rows it fills.
class PasteBlockCommand final : public GridCommand {
 public:
  PasteBlockCommand(GridModel& model, const QString& name, int row, int col, std::string block);
  // What the last paste left out (rows below the table, texts no list item names).
  const Grid::PasteOutcome& outcome() const { return outcome_; }

 protected:
  void apply(Grid& grid) override { outcome_ = grid.pasteBlock(row_, col_, block_); }
  void revert(Grid& grid) override { before_.restore(grid); }
  std::pair<int, int> rows() const override { return {before_.firstRow(), before_.lastRow()}; }
  int column() const override { return col_; }

 private:
  int row_, col_;
  std::string block_;
  SavedRows before_;
  Grid::PasteOutcome outcome_;
};

// The rows a block pasted at `row` reaches: one per line, a last line without its line end included.
int blockLastRow(const Grid& grid, int row, std::string_view block);

}  // namespace konfex
