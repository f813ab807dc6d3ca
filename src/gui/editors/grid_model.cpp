/*
 * Presents the core Grid as a Qt table model. Model row r is grid data row r + 1, and column 0 is
 * the read-only numbering column. Display, tooltip and background roles read the grid and the
 * optional live marks. setData never writes the grid directly: it pushes a SetCellCommand onto the
 * model's undo stack, and that step's redo writes the cell and calls gridEdited. ItemLists builds
 * the string-list models that the list-cell editors share. Headers and hints exist only after
 * setLang has run.
 */
#include "gui/editors/grid_model.h"

#include <algorithm>

#include <QColor>
#include <QStringListModel>

#include "gui/app/qt_text.h"
#include "gui/editors/grid_undo.h"

namespace konfex {

namespace {

// Background of the numbering column, column 0.
const QColor kNumberingBackground(236, 233, 222);

// The tints of the live marks: faults stand out, the quiet note barely.
QColor markTint(MarkKind kind) {
  switch (kind) {
    case MarkKind::Error: return {255, 205, 205};
    case MarkKind::Conflict: return {255, 222, 160};
    case MarkKind::Duplicate: return {236, 216, 246};
    case MarkKind::NotSaved: return {226, 226, 226};
    case MarkKind::Accepted: return {210, 245, 215};
    case MarkKind::Refused: return {240, 215, 245};
    case MarkKind::FedFromEthernet: break;
  }
  // FedFromEthernet falls out of the switch to this pale blue; every other kind returns its own
  // tint.
  return {226, 238, 255};
}

}  // namespace

ItemLists::ItemLists(QObject* parent) : QObject(parent) {
  // Only these three lists are built, so the array's fourth slot stays nullptr from its value
  // initialisation.
  for (const Items items : {Items::CanType, Items::DimHeader, Items::BytePositions}) {
    QStringList list;
    for (const std::string& item : itemsOf(items)) list << toQ(item);
    // The models are children of this object and live as long as it does.
    models_[static_cast<size_t>(items)] = new QStringListModel(list, this);
  }
}

QAbstractItemModel* ItemLists::model(Items items) const {
  return models_[static_cast<size_t>(items)];
}

GridModel::GridModel(Grid& grid, QObject* parent)
    : QAbstractTableModel(parent), grid_(grid), undo_(new QUndoStack(this)) {}

void GridModel::gridEdited(int firstRow, int lastRow) {
  rowsChanged(firstRow, lastRow);
  emit edited();
}

void GridModel::setMarks(const TableMarks* marks) {
  marks_ = marks;
  allChanged();
}

void GridModel::setLang(const TextTable& texts) {
  headers_.clear();
  hints_.clear();
  for (int c = 0; c < grid_.columnCount(); ++c) {
    const ColumnLayout& col = grid_.column(c);
    headers_ << (col.header >= 0 ? toQ(texts[col.header]) : QString());
    // Column 0 gets a header but no hint, so hints_[i] belongs to column i + 1.
    if (c >= 1) hints_ << (col.hint >= 0 ? toQ(texts[col.hint]) : QString());
  }
  // Makes the view reread every column header in the new language.
  emit headerDataChanged(Qt::Horizontal, 0, grid_.columnCount() - 1);
}

void GridModel::rowsChanged(int firstRow, int lastRow) {
  // Clamps the range to data rows 1..rowCount. For example, rowsChanged(0, 600) on a 512-row grid
  // repaints rows 1..512, and a range with first > last emits nothing.
  firstRow = std::max(firstRow, 1);
  lastRow = std::min(lastRow, grid_.rowCount());
  if (firstRow > lastRow) return;
  // cellIndex maps the data rows back to model rows (row - 1).
  emit dataChanged(cellIndex(firstRow, 0), cellIndex(lastRow, grid_.columnCount() - 1));
}

int GridModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: a valid parent has no children.
  return parent.isValid() ? 0 : grid_.rowCount();
}

int GridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : grid_.columnCount();
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int c = index.column();
  const ColumnLayout& col = grid_.column(c);
  // dataRow adds one, so model row 0 reads grid row 1.
  const std::string& text = grid_.cell(dataRow(index), c);
  switch (role) {
    case Qt::DisplayRole:
      // A check box shows its state; only a text that is neither "Y" nor "N" (from a file) shows as well.
      if (col.kind == ColumnKind::CheckBox && (text.empty() || text == "Y" || text == "N")) return {};
      return toQ(text);
    case Qt::EditRole: return toQ(text);
    case Qt::CheckStateRole:
      if (col.kind != ColumnKind::CheckBox) return {};
      // Only "Y" is checked; the empty text and any other text show unchecked.
      return text == "Y" ? Qt::Checked : Qt::Unchecked;
    case Qt::ToolTipRole:
      // A mark's message takes the place of the cell's own text as its hint.
      if (const CellMark* mark = marks_ != nullptr ? marks_->at(dataRow(index), c) : nullptr)
        return plainToolTip(mark->text);
      if (grid_.layout().dataHint == DataHint::OwnText && !text.empty()) return plainToolTip(text);
      return {};
    case Qt::TextAlignmentRole:
      if (c == 0) return QVariant::fromValue(Qt::AlignCenter);
      return {};
    case Qt::BackgroundRole:
      if (c == 0) return kNumberingBackground;
      if (const CellMark* mark = marks_ != nullptr ? marks_->at(dataRow(index), c) : nullptr)
        return markTint(mark->kind);
      return {};
    case MarkKindRole:
      if (const CellMark* mark = marks_ != nullptr ? marks_->at(dataRow(index), c) : nullptr)
        return static_cast<int>(mark->kind);
      return {};
    default: return {};
  }
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // The numbering column never takes data.
  if (!index.isValid() || index.column() == 0) return false;
  const ColumnLayout& col = grid_.column(index.column());
  std::string text;
  // A check box cell stores "Y" or "N".
  if (role == Qt::CheckStateRole && col.kind == ColumnKind::CheckBox)
    text.assign(1, value.value<Qt::CheckState>() == Qt::Checked ? 'Y' : 'N');
  else if (role == Qt::EditRole)
    text = fromQ(value.toString());
  else
    return false;
  const int row = dataRow(index);
  // An editor closed on the text it opened with changed nothing: no step.
  if (grid_.cell(row, index.column()) == text) return true;
  // The command keeps both the old and the new text. QUndoStack::push runs its redo at once, and
  // that redo is what writes the grid.
  undo_->push(new SetCellCommand(*this, row, index.column(), grid_.cell(row, index.column()), std::move(text)));
  return true;
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  const ColumnLayout& col = grid_.column(index.column());
  const Qt::ItemFlags base = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Numbering and hidden columns can be selected but are neither editable nor checkable.
  if (col.kind == ColumnKind::Numbering || col.hidden) return base;
  if (col.kind == ColumnKind::CheckBox) return base | Qt::ItemIsUserCheckable;
  return base | Qt::ItemIsEditable;
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Only horizontal headers have data. Before setLang, headers_ is empty and every section gets
  // nothing.
  if (orientation != Qt::Horizontal || section < 0 || section >= headers_.size()) return {};
  if (role == Qt::DisplayRole) return headers_[section];
  if (role == Qt::ToolTipRole) {
    // Hints are shifted by one, so section 3 reads hints_[2]. An empty hint gives an invalid
    // QVariant, so no tooltip shows.
    if (section >= 1) return hints_[section - 1].isEmpty() ? QVariant() : QVariant(hints_[section - 1]);
    // The numbering column's header: the table's own rule for cells without a hint of their own.
    if (grid_.layout().dataHint == DataHint::OwnText) return headers_[0];
  }
  return {};
}

}  // namespace konfex
