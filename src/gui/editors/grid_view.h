// The table of every table editor: a QTableView over the grid model (grid_model.h), edited through the
// grid delegate (grid_delegate.h).
#pragma once

#include <QTableView>

#include "core/app/settings.h"
#include "core/lang/text_table.h"
#include "gui/editors/grid_model.h"

namespace konfex {

class GridView final : public QTableView {
  Q_OBJECT

 public:
  // The options are read from `settings` at the moment of each key and double click.
  GridView(QWidget* parent, const char* objectName, GridModel& model, const ItemLists& items, const Settings& settings,
           const TextTable& texts);

  GridModel& gridModel() { return model_; }
  // The data row of the current cell (the selected row); row 1 when there is no current cell.
  int selectedRow() const;
  bool isEditing() const { return state() == QAbstractItemView::EditingState; }
  // Ends an edit in progress and keeps what was typed, before a button works on the grid.
  void commitEdit();
  // Ends an edit in progress and drops what was typed.
  void discardEdit();

  // Column widths that fit the headers; the user may change them.
  void fitColumnsToHeaders();
  bool enterJumps() const;
  // The Enter key: with enable_jump_field_tables on it moves to the next cell and is swallowed; true when
  // it was swallowed.
  bool enterKey();
  // A double click on header section `column`: fits the column when Double_Click_Auto_Size is on.
  void headerDoubleClicked(int column);
  // The spreadsheet exchange through the system clipboard. A paste goes to the top-left cell of the
  // selection when there is one, else to the current cell, and is one step of the undo history.
  void copyBlock();
  void pasteBlock();
  // Rows as high as the font needs and no more, so a short table shows every row.
  void setCompactRows();
  // Makes (row, col) the current cell and scrolls it into view beside the numbering column.
  void goToCell(int row, int col);
  // The leftmost visible column that takes typed text (no numbering column, no check box).
  int firstTextColumn() const;
  // Row 1's first text column: where every showing starts and Ctrl+Home goes.
  void goHome();
  // Ctrl+Tab and Ctrl+Shift+Tab: the focus leaves the table for the next or previous control, as in
  // every item view, instead of walking the cells.
  void leaveTable(bool forward);
  // The numbering column that stays at the left while the table scrolls sideways.
  QTableView& numberingColumn() { return *numbers_; }

  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

 signals:
  // A block paste is done; `outcome` says what it could not write.
  void pasted(const Grid::PasteOutcome& outcome);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void updateGeometries() override;
  QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;

 private:
  void placeNumberingColumn();
  // A character typed on a cell that takes no text goes to the row's next text cell.
  bool typeIntoTextCell(QKeyEvent* event);
  void setRowHeight(int height);

  GridModel& model_;
  const Settings& settings_;
  QTableView* numbers_ = nullptr;
};

}  // namespace konfex
