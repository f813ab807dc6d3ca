/*
 * A table view over the grid model with a second table view laid over its left edge that shows
 * only column 0, sharing the model, the selection model and the vertical scroll position, so the
 * numbering stays put while the cells scroll sideways. Keys are sorted in keyPressEvent: copy and
 * paste go through the grid's block copy and a paste step pushed on the model's undo stack, Enter
 * may jump, Ctrl+Tab leaves the table, and a printable key on a cell that takes no text moves to a
 * text cell first. Double clicks on the header are caught by an event filter on its viewport.
 */
#include "gui/editors/grid_view.h"

#include <algorithm>
#include <climits>

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include "gui/app/qt_text.h"
#include "gui/editors/grid_delegate.h"
#include "gui/editors/grid_undo.h"

namespace konfex {

// numbers_ is created only after setModel, so placeNumberingColumn returns early on any geometry
// update that comes before it exists.
GridView::GridView(QWidget* parent, const char* objectName, GridModel& model, const ItemLists& items,
                   const Settings& settings, const TextTable& texts)
    : QTableView(parent), model_(model), settings_(settings) {
  setObjectName(QString::fromLatin1(objectName));
  setModel(&model_);
  setItemDelegate(new GridDelegate(this, items, texts));
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setHighlightSections(false);
  // A header click moves neither the current cell nor the selection: the row buttons act on the row the
  // user chose, also after the first click of a double click that fits a column.
  horizontalHeader()->setSectionsClickable(false);
  // Clicks are turned off on the sections, so double clicks are read from the header's viewport
  // through eventFilter below.
  horizontalHeader()->viewport()->installEventFilter(this);
  setSelectionMode(QAbstractItemView::ContiguousSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  setWordWrap(false);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  const Grid& grid = model_.grid();
  // Columns hidden in the grid's layout stay hidden in the view, and so firstTextColumn and the
  // divider walk in eventFilter skip them.
  for (int c = 0; c < grid.columnCount(); ++c) setColumnHidden(c, grid.column(c).hidden);

  // The numbering column stays on screen while the table scrolls sideways: a second view over the same
  // model and selection shows only column 0, laid over the left edge of this one.
  numbers_ = new QTableView(this);
  numbers_->setObjectName(objectName + QStringLiteral("_Numbers"));
  numbers_->setModel(&model_);
  // With one selection model, a selection made in either view shows in both.
  numbers_->setSelectionModel(selectionModel());
  numbers_->setFocusPolicy(Qt::NoFocus);
  numbers_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  numbers_->setSelectionMode(QAbstractItemView::ContiguousSelection);
  numbers_->setWordWrap(false);
  numbers_->verticalHeader()->hide();
  numbers_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  numbers_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  numbers_->horizontalHeader()->setSectionsClickable(false);
  numbers_->horizontalHeader()->setHighlightSections(false);
  numbers_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  numbers_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  numbers_->setFrameShape(QFrame::NoFrame);
  // Every column but 0 is hidden in the overlay; columns added later would not be hidden by this
  // loop.
  for (int c = 1; c < grid.columnCount(); ++c) numbers_->setColumnHidden(c, true);
  // The viewport goes under the overlay so the overlay is painted on top of column 0.
  viewport()->stackUnder(numbers_);
  // Keeps the overlay as wide as column 0 when the user drags that column's divider; other columns
  // do not concern it.
  connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
    if (section != 0) return;
    numbers_->setColumnWidth(0, size);
    placeNumberingColumn();
  });
  // The two scroll bars follow each other; setValue emits nothing when the value is unchanged, so
  // the pair stops after one round.
  connect(verticalScrollBar(), &QAbstractSlider::valueChanged, numbers_->verticalScrollBar(),
          &QAbstractSlider::setValue);
  connect(numbers_->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
          &QAbstractSlider::setValue);
  setRowHeight(fontMetrics().height() + 8);
  setCurrentIndex(model_.cellIndex(1, firstTextColumn()));
  // A column of 0 or less means a whole-row step: keep the current cell's column, or 1 when there
  // is none.
  connect(&model_, &GridModel::revisited, this, [this](int row, int col) {
    if (col <= 0) col = currentIndex().isValid() ? currentIndex().column() : 1;
    goToCell(row, col);
  });
}

// Both views take the same height so their rows line up.
void GridView::setRowHeight(int height) {
  verticalHeader()->setDefaultSectionSize(height);
  numbers_->verticalHeader()->setDefaultSectionSize(height);
}

void GridView::setCompactRows() {
  setRowHeight(fontMetrics().height() + 3);
}

void GridView::placeNumberingColumn() {
  if (numbers_ == nullptr) return;
  const int header = horizontalHeader()->height();
  numbers_->horizontalHeader()->setFixedHeight(header);
  numbers_->setColumnWidth(0, columnWidth(0));
  // The overlay covers the header too, so it is as high as the viewport plus the header.
  numbers_->setGeometry(frameWidth(), frameWidth(), columnWidth(0), viewport()->height() + header);
  // Realigns the rows after a resize may have moved this view's scroll position.
  numbers_->verticalScrollBar()->setValue(verticalScrollBar()->value());
}

void GridView::updateGeometries() {
  QTableView::updateGeometries();
  placeNumberingColumn();
}

// Moving left keeps the current cell out from under the numbering column. Ctrl+Home goes where typing
// starts, not to the numbering column.
QModelIndex GridView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
  if (cursorAction == MoveHome && (modifiers & Qt::ControlModifier)) return model_.cellIndex(1, firstTextColumn());
  const QModelIndex current = QTableView::moveCursor(cursorAction, modifiers);
  // Example: column 0 is 40 pixels wide and the new cell starts at 25, so 15 pixels lie under the
  // overlay and the view scrolls 15 to the left.
  if (cursorAction == MoveLeft && current.column() > 0) {
    const int hidden = columnWidth(0) - visualRect(current).left();
    if (hidden > 0) horizontalScrollBar()->setValue(horizontalScrollBar()->value() - hidden);
  }
  return current;
}

void GridView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  if (!index.isValid()) return;
  if (index.column() == 0) {
    // The numbering column is always in view: scroll the rows only.
    const int sideways = horizontalScrollBar()->value();
    QTableView::scrollTo(index, hint);
    horizontalScrollBar()->setValue(sideways);
    return;
  }
  QTableView::scrollTo(index, hint);
  // As in moveCursor: any part of the cell under the overlay is scrolled out from under it.
  const int hidden = columnWidth(0) - visualRect(index).left();
  if (hidden > 0) horizontalScrollBar()->setValue(horizontalScrollBar()->value() - hidden);
}

void GridView::goToCell(int row, int col) {
  const QModelIndex index = model_.cellIndex(row, col);
  setCurrentIndex(index);
  scrollTo(index, QAbstractItemView::EnsureVisible);
}

int GridView::firstTextColumn() const {
  const Grid& grid = model_.grid();
  for (int c = 1; c < grid.columnCount(); ++c) {
    const ColumnLayout& col = grid.column(c);
    if (!col.hidden && col.kind != ColumnKind::CheckBox && col.kind != ColumnKind::Numbering) return c;
  }
  // With no visible text column, column 1 is used.
  return 1;
}

void GridView::goHome() {
  // Clearing the selection first keeps the old block from staying selected around the new current
  // cell.
  selectionModel()->clearSelection();
  horizontalScrollBar()->setValue(0);
  goToCell(1, firstTextColumn());
}

void GridView::leaveTable(bool forward) {
  commitEdit();
  // The view's own override walks the cells; the widget's moves the focus along the dialog's chain.
  QWidget::focusNextPrevChild(forward);
}

bool GridView::typeIntoTextCell(QKeyEvent* event) {
  const QString text = event->text();
  // An empty or unprintable text, a single space, or any Ctrl, Alt or Meta chord is left to the
  // normal key handling.
  if (text.isEmpty() || !text.at(0).isPrint() || text == QStringLiteral(" ") ||
      (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
    return false;
  const QModelIndex current = currentIndex();
  // Only a cell that is not editable sends the key on; an editable one takes the key itself.
  if (!current.isValid() || (model_.flags(current) & Qt::ItemIsEditable)) return false;
  const Grid& grid = model_.grid();
  int target = 0;
  // The search runs rightward in the same row and stops at the first editable cell; with none it
  // falls back to the first text column.
  for (int c = current.column() + 1; c < grid.columnCount() && target == 0; ++c)
    if (model_.flags(model_.index(current.row(), c)) & Qt::ItemIsEditable) target = c;
  if (target == 0) target = firstTextColumn();
  goToCell(GridModel::dataRow(current), target);
  // The key starts the edit there, as on any text cell.
  QTableView::keyPressEvent(event);
  return true;
}

void GridView::fitColumnsToHeaders() {
  const Grid& grid = model_.grid();
  const QFontMetrics metrics = fontMetrics();
  // The width of four digits is the least for every column; a numbering column gets no padding.
  const int digits = metrics.horizontalAdvance(QStringLiteral("0000"));
  constexpr int kPadding = 12;
  constexpr int kArrow = 16;  // room for a list editor's drop-down button
  for (int c = 0; c < grid.columnCount(); ++c) {
    const ColumnLayout& col = grid.column(c);
    int least = digits + kPadding;
    if (col.kind == ColumnKind::Numbering) least = digits;
    // The key column must fit a full dotted address text.
    if (c == grid.layout().keyColumn) least = metrics.horizontalAdvance(QStringLiteral("192.168.0.100")) + kPadding;
    if (col.kind == ColumnKind::DropDown || col.kind == ColumnKind::ComboEdit) {
      // Short lists show their widest item; the byte positions their widest number.
      const std::span<const std::string> items = itemsOf(col.items);
      int widest = digits;
      // A list of more than 10 items keeps the four-digit width.
      if (items.size() <= 10)
        for (const std::string& item : items) widest = std::max(widest, metrics.horizontalAdvance(toQ(item)));
      least = widest + kPadding + kArrow;
    }
    // The header's own size hint wins when it is wider.
    setColumnWidth(c, std::max(horizontalHeader()->sectionSizeHint(c), least));
  }
  horizontalHeader()->setStretchLastSection(true);
}

int GridView::selectedRow() const {
  const QModelIndex current = currentIndex();
  return current.isValid() ? GridModel::dataRow(current) : 1;
}

void GridView::commitEdit() {
  if (state() != QAbstractItemView::EditingState) return;
  if (QWidget* editor = indexWidget(currentIndex())) {
    commitData(editor);
    // NoHint closes the editor without moving the current cell.
    closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
}

void GridView::discardEdit() {
  if (state() != QAbstractItemView::EditingState) return;
  // The editor is closed without commitData, so the model keeps its old text.
  if (QWidget* editor = indexWidget(currentIndex())) closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

bool GridView::enterJumps() const {
  return settings_.enableJumpFieldTables;
}

bool GridView::enterKey() {
  // With the option off, false lets Enter fall through to the table; with it on, Enter is
  // swallowed even when there is no jump target.
  if (!enterJumps()) return false;
  const QModelIndex current = currentIndex();
  if (current.isValid())
    if (const auto target = model_.grid().enterJumpTarget(GridModel::dataRow(current), current.column()))
      setCurrentIndex(model_.cellIndex(target->row, target->col));
  return true;
}

void GridView::headerDoubleClicked(int column) {
  if (settings_.doubleClickAutoSize) resizeColumnToContents(column);
}

void GridView::copyBlock() {
  commitEdit();
  int top = 0, bottom = -1, left = 0, right = -1;
  const QItemSelection selection = selectionModel()->selection();
  // With no selection, the current cell alone is copied.
  if (selection.isEmpty()) {
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return;
    top = bottom = current.row();
    left = right = current.column();
  } else {
    // The block is the bounding box of every selected range.
    top = left = INT_MAX;
    bottom = right = -1;
    for (const QItemSelectionRange& range : selection) {
      top = std::min(top, range.top());
      bottom = std::max(bottom, range.bottom());
      left = std::min(left, range.left());
      right = std::max(right, range.right());
    }
  }
  // The numbering column is no part of the data: a block copied with it would paste back shifted.
  left = std::max(left, 1);
  if (right < left) return;
  // View rows start at 0, the grid's at 1, hence the +1 on both ends.
  QGuiApplication::clipboard()->setText(toQ(model_.grid().copyBlock(top + 1, bottom + 1, left, right)));
}

void GridView::pasteBlock() {
  commitEdit();
  const QString text = QGuiApplication::clipboard()->text();
  if (text.isEmpty()) return;
  // After Shift+arrow the current cell is the selection's far end; the block belongs at its near corner.
  QModelIndex target = currentIndex();
  const QItemSelection selection = selectionModel()->selection();
  if (!selection.isEmpty()) {
    int top = INT_MAX, left = INT_MAX;
    for (const QItemSelectionRange& range : selection) {
      top = std::min(top, range.top());
      left = std::min(left, range.left());
    }
    // Only the top and left edges matter; the block's own size decides how far it reaches.
    target = model_.index(top, left);
  }
  const int row = target.isValid() ? GridModel::dataRow(target) : 1;
  const int col = target.isValid() ? target.column() : 1;
  // The paste itself and its outcome come from the step's apply, so the outcome is read only after
  // the push.
  auto* step = new PasteBlockCommand(model_, QString(), row, col, fromQ(text));
  model_.undoStack().push(step);  // the stack owns the step and keeps it
  emit pasted(step->outcome());
}

void GridView::keyPressEvent(QKeyEvent* event) {
  // Copy and paste are checked before Enter and typing so those shortcuts never start an edit.
  if (event->matches(QKeySequence::Copy)) {
    copyBlock();
    event->accept();
    return;
  }
  if (event->matches(QKeySequence::Paste)) {
    pasteBlock();
    event->accept();
    return;
  }
  if (isEnterKey(event) && enterKey()) {
    event->accept();
    return;
  }
  const bool control = event->modifiers() & Qt::ControlModifier;
  if (control && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)) {
    // Only plain Ctrl+Tab moves forward; Shift or Backtab moves back.
    leaveTable(event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier));
    event->accept();
    return;
  }
  if (typeIntoTextCell(event)) return;
  QTableView::keyPressEvent(event);
}

// Double clicks on the header are ours: on a section, or on the divider at its right, they fit that
// section when the option is on, and do nothing otherwise.
bool GridView::eventFilter(QObject* watched, QEvent* event) {
  QHeaderView* header = horizontalHeader();
  if (watched == header->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    const int x = static_cast<QMouseEvent*>(event)->position().toPoint().x();
    int column = header->logicalIndexAt(x);
    const int grip = std::max(2, style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, header));
    // Example: a grip of 4 and a section starting at 200: a double click at 202 lies on the
    // divider and fits the nearest visible section to its left.
    if (column >= 0 && x - header->sectionViewportPosition(column) < grip) {
      for (int v = header->visualIndex(column) - 1; v >= 0; --v) {
        const int left = header->logicalIndex(v);
        if (!header->isSectionHidden(left)) {
          column = left;
          break;
        }
      }
    }
    if (column >= 0) headerDoubleClicked(column);
    // The double click is always consumed, also outside any section, so the header's own handling
    // never runs.
    return true;
  }
  return QTableView::eventFilter(watched, event);
}

}  // namespace konfex
