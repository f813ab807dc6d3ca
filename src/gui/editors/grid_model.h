// The model of every table editor's table: it wraps the core grid, which is the only store of the table;
// the model only presents it.
#pragma once

#include <array>

#include <QAbstractTableModel>
#include <QStringList>
#include <QUndoStack>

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
  void setLang(const TextTable& texts);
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

}  // namespace konfex
