// The table of every table editor: a QTableView over one model that wraps the core grid. The grid is the
// only store of the table; the model only presents it. Cells are edited through an item delegate whose
// editors exist only while a cell is edited, so 512 rows of drop-down lists cost no widgets.
#pragma once

#include <array>
#include <optional>

#include <QAbstractTableModel>
#include <QComboBox>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QUndoStack>

#include "core/app/settings.h"
#include "core/editors/grid.h"
#include "core/editors/live_marks.h"
#include "core/lang/text_table.h"

class QStringListModel;

namespace konfex {

// The item lists of the drop-down and combo cells, one model per list, shared by every table editor:
// the 1501 byte positions exist once for all byte columns of both CAN tables.
class ItemLists final : public QObject {
  Q_OBJECT

 public:
  explicit ItemLists(QObject* parent);
  // nullptr for Items::None.
  QAbstractItemModel* model(Items items) const;

 private:
  std::array<QStringListModel*, 4> models_{};
};

// Every change of a cell made through the model (typing, picking, a check box) is a step of the undo
// history; the row operations and pastes push their own steps (grid_undo.h). The model never changes the
// grid but through such a step.
class GridModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The kind of a cell's live mark (MarkKind as an int); no value when the cell has none.
  static constexpr int MarkKindRole = Qt::UserRole + 1;

  GridModel(Grid& grid, QObject* parent);

  // The column headers and the dialog's hint list (hint i belongs to column i + 1), from the text table.
  void setTexts(const TextTable& texts);
  const QStringList& hints() const { return hints_; }

  Grid& grid() { return grid_; }
  // Model row of a data row (rows 1..N) and back: the header row is the view's header.
  static int dataRow(const QModelIndex& index) { return index.row() + 1; }
  QModelIndex cellIndex(int row, int col) const { return index(row - 1, col); }

  // The grid changed behind the model (loading, row operations, paste): repaint those rows.
  void rowsChanged(int firstRow, int lastRow);
  void allChanged() { rowsChanged(1, grid_.rowCount()); }
  // A step changed rows firstRow..lastRow: repaint them and tell the listeners (the live marks).
  void gridEdited(int firstRow, int lastRow);

  QUndoStack& undoStack() { return *undo_; }
  // The marks shown as tinted cells with their message as the cell's hint; nullptr shows none. The model
  // does not own them; setMarks repaints.
  void setMarks(const TableMarks* marks);
  const TableMarks* marks() const { return marks_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 signals:
  // After every step done, undone or redone.
  void edited();
  // A step was undone or redone at `row` (and `col`; 0 for a whole-row step): the view goes there.
  void revisited(int row, int col);

 private:
  Grid& grid_;
  QStringList headers_;
  QStringList hints_;
  QUndoStack* undo_;
  const TableMarks* marks_ = nullptr;
};

// The editor of a list cell. The user types the whole item ("1499", "None") and the list completes it as
// it goes; the drop-down list stays at hand. A drop-down cell takes only an item of its list or nothing:
// any other text is refused where it stands (red, with a hint saying why) and the cell keeps its text.
// A combo-edit cell takes any text.
class ListCellEditor final : public QComboBox {
  Q_OBJECT

 public:
  ListCellEditor(QWidget* parent, QAbstractItemModel* items, bool freeText, const TextTable& texts);

  void setCellText(const QString& text);
  // The text the cell takes: the item named (whatever the letter case), the empty text, the cell's own
  // text unchanged, or for a combo-edit cell what was typed; nullopt when a drop-down cell must refuse it.
  std::optional<QString> accepted() const;
  // Shows that the text was refused: red, a hint naming the text, a beep.
  void refuse();
  bool isRefused() const { return refused_; }

 private:
  void textEdited(const QString& text);
  void tint(bool bad);

  bool freeText_;
  const TextTable& texts_;
  QString cellText_;
  bool refused_ = false;
};

class GridView;

class GridDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  GridDelegate(GridView* view, const ItemLists& items, const TextTable& texts);

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  // A marked cell also carries a corner in its mark's colour, seen even when the cell is selected.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 protected:
  bool eventFilter(QObject* editor, QEvent* event) override;

 private:
  bool listEditorKey(ListCellEditor* list, QObject* watched, QKeyEvent* event);

  GridView* view_;
  const ItemLists& items_;
  const TextTable& texts_;
};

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
  // The numbering column that stays at the left while the table scrolls sideways.
  QTableView& numberingColumn() { return *numbers_; }

  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void updateGeometries() override;
  QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;

 private:
  void placeNumberingColumn();
  void setRowHeight(int height);

  GridModel& model_;
  const Settings& settings_;
  QTableView* numbers_ = nullptr;
};

}  // namespace konfex
