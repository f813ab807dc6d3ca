#include "gui/editors/grid_view.h"

#include <algorithm>
#include <climits>

#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStringListModel>
#include <QToolTip>

#include "core/lang/messages.h"
#include "gui/app/qt_text.h"
#include "gui/editors/grid_undo.h"

namespace konfex {

namespace {

const QColor kNumberingBackground(236, 233, 222);
const QColor kRefusedBackground(255, 200, 200);

// The corner of a marked cell: the mark's colour, strong enough to show on a selected cell.
QColor markCorner(MarkKind kind) {
  switch (kind) {
    case MarkKind::Error: return {210, 30, 30};
    case MarkKind::Conflict: return {230, 140, 0};
    case MarkKind::NotSaved: return {128, 128, 128};
    case MarkKind::FedFromEthernet: break;
  }
  return {};
}

// The tints of the live marks: faults stand out, the quiet note barely.
QColor markTint(MarkKind kind) {
  switch (kind) {
    case MarkKind::Error: return {255, 205, 205};
    case MarkKind::Conflict: return {255, 222, 160};
    case MarkKind::NotSaved: return {226, 226, 226};
    case MarkKind::FedFromEthernet: break;
  }
  return {226, 238, 255};
}

bool isTabKey(int key) {
  return key == Qt::Key_Tab || key == Qt::Key_Backtab;
}

bool isEnter(const QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<const QKeyEvent*>(event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

ItemLists::ItemLists(QObject* parent) : QObject(parent) {
  for (const Items items : {Items::CanType, Items::DimHeader, Items::BytePositions}) {
    QStringList list;
    for (const std::string& item : itemsOf(items)) list << toQ(item);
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

void GridModel::setTexts(const TextTable& texts) {
  headers_.clear();
  hints_.clear();
  for (int c = 0; c < grid_.columnCount(); ++c) {
    const ColumnLayout& col = grid_.column(c);
    headers_ << (col.header >= 0 ? toQ(texts[col.header]) : QString());
    if (c >= 1) hints_ << (col.hint >= 0 ? toQ(texts[col.hint]) : QString());
  }
  emit headerDataChanged(Qt::Horizontal, 0, grid_.columnCount() - 1);
}

void GridModel::rowsChanged(int firstRow, int lastRow) {
  firstRow = std::max(firstRow, 1);
  lastRow = std::min(lastRow, grid_.rowCount());
  if (firstRow > lastRow) return;
  emit dataChanged(cellIndex(firstRow, 0), cellIndex(lastRow, grid_.columnCount() - 1));
}

int GridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : grid_.rowCount();
}

int GridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : grid_.columnCount();
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int c = index.column();
  const ColumnLayout& col = grid_.column(c);
  const std::string& text = grid_.cell(dataRow(index), c);
  switch (role) {
    case Qt::DisplayRole:
      // A check box shows its state; only a text that is neither "Y" nor "N" (from a file) shows as well.
      if (col.kind == ColumnKind::CheckBox && (text.empty() || text == "Y" || text == "N")) return {};
      return toQ(text);
    case Qt::EditRole: return toQ(text);
    case Qt::CheckStateRole:
      if (col.kind != ColumnKind::CheckBox) return {};
      return text == "Y" ? Qt::Checked : Qt::Unchecked;
    case Qt::ToolTipRole:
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
  if (!index.isValid() || index.column() == 0) return false;
  const ColumnLayout& col = grid_.column(index.column());
  std::string text;
  if (role == Qt::CheckStateRole && col.kind == ColumnKind::CheckBox)
    text.assign(1, value.value<Qt::CheckState>() == Qt::Checked ? 'Y' : 'N');
  else if (role == Qt::EditRole)
    text = fromQ(value.toString());
  else
    return false;
  const int row = dataRow(index);
  // An editor closed on the text it opened with changed nothing: no step.
  if (grid_.cell(row, index.column()) == text) return true;
  undo_->push(new SetCellCommand(*this, row, index.column(), grid_.cell(row, index.column()), std::move(text)));
  return true;
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  const ColumnLayout& col = grid_.column(index.column());
  const Qt::ItemFlags base = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (col.kind == ColumnKind::Numbering || col.hidden) return base;
  if (col.kind == ColumnKind::CheckBox) return base | Qt::ItemIsUserCheckable;
  return base | Qt::ItemIsEditable;
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= headers_.size()) return {};
  if (role == Qt::DisplayRole) return headers_[section];
  if (role == Qt::ToolTipRole) {
    if (section >= 1) return hints_[section - 1].isEmpty() ? QVariant() : QVariant(hints_[section - 1]);
    // The numbering column's header: the table's own rule for cells without a hint of their own.
    if (grid_.layout().dataHint == DataHint::OwnText) return headers_[0];
  }
  return {};
}

ListCellEditor::ListCellEditor(QWidget* parent, QAbstractItemModel* items, bool freeText, const TextTable& texts)
    : QComboBox(parent), freeText_(freeText), texts_(texts) {
  setFrame(false);
  setEditable(true);
  // The list is shared by every cell and every table: typing must never add to it.
  setInsertPolicy(QComboBox::NoInsert);
  setModel(items);
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(1);
  setMaxVisibleItems(16);
  auto* completer = new QCompleter(items, this);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  completer->setCompletionMode(QCompleter::InlineCompletion);
  setCompleter(completer);
  connect(lineEdit(), &QLineEdit::textEdited, this, &ListCellEditor::textEdited);
}

void ListCellEditor::setCellText(const QString& text) {
  cellText_ = text;
  setCurrentIndex(findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive));
  setEditText(text);
  // Typing replaces what the cell shows, as in a free-text cell.
  lineEdit()->selectAll();
  tint(false);
}

std::optional<QString> ListCellEditor::accepted() const {
  const QString text = currentText();
  if (freeText_ || text.isEmpty() || text == cellText_) return text;
  const int item = findText(text, Qt::MatchFixedString);  // whole text, any letter case
  if (item >= 0) return itemText(item);
  return std::nullopt;
}

void ListCellEditor::refuse() {
  tint(true);
  refused_ = true;
  const QString message = toQ(texts_.message(msg::kNotInList, {fromQ(currentText())}));
  setToolTip(message);
  QToolTip::showText(mapToGlobal(QPoint(0, height())), message, this);
  QApplication::beep();
}

// Red as long as no item begins with what was typed, so a slip shows before Enter.
void ListCellEditor::textEdited(const QString& text) {
  if (freeText_) return;
  refused_ = false;
  setToolTip(QString());
  tint(!text.isEmpty() && findText(text, Qt::MatchStartsWith) < 0);
}

void ListCellEditor::tint(bool bad) {
  QPalette look = palette();
  look.setColor(QPalette::Base, bad ? kRefusedBackground : QApplication::palette(this).color(QPalette::Base));
  lineEdit()->setPalette(look);
  setProperty("refused", bad);
}

GridDelegate::GridDelegate(GridView* view, const ItemLists& items, const TextTable& texts)
    : QStyledItemDelegate(view), view_(view), items_(items), texts_(texts) {}

QWidget* GridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  const ColumnLayout& col = view_->gridModel().grid().column(index.column());
  if (col.kind != ColumnKind::DropDown && col.kind != ColumnKind::ComboEdit)
    return QStyledItemDelegate::createEditor(parent, option, index);
  auto* combo = new ListCellEditor(parent, items_.model(col.items), col.kind == ColumnKind::ComboEdit, texts_);
  // The line edit sees Enter and Tab first; the delegate decides there whether the text may end the edit.
  combo->lineEdit()->installEventFilter(const_cast<GridDelegate*>(this));
  auto* self = const_cast<GridDelegate*>(this);
  connect(combo, &QComboBox::activated, self, [self, combo] { emit self->commitData(combo); });
  return combo;
}

void GridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, option, index);
  const QVariant mark = index.data(GridModel::MarkKindRole);
  if (!mark.isValid()) return;
  const QColor corner = markCorner(static_cast<MarkKind>(mark.toInt()));
  if (!corner.isValid()) return;  // the quiet note has its tint only
  const QRect r = option.rect;
  const int size = std::min(7, r.height() / 2);
  const QPoint points[] = {r.topRight() - QPoint(size, 0), r.topRight(), r.topRight() + QPoint(0, size)};
  painter->save();
  painter->setPen(Qt::NoPen);
  painter->setBrush(corner);
  painter->drawPolygon(points, 3);
  painter->restore();
}

void GridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* list = qobject_cast<ListCellEditor*>(editor);
  if (list == nullptr) return QStyledItemDelegate::setEditorData(editor, index);
  list->setCellText(index.data(Qt::EditRole).toString());
}

void GridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  auto* list = qobject_cast<ListCellEditor*>(editor);
  if (list == nullptr) return QStyledItemDelegate::setModelData(editor, model, index);
  // A refused text never reaches the cell, also when the editor closes by losing the focus.
  if (const auto text = list->accepted()) model->setData(index, *text, Qt::EditRole);
}

bool GridDelegate::listEditorKey(ListCellEditor* list, QObject* watched, QKeyEvent* event) {
  const int key = event->key();
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  if (!enter && !isTabKey(key)) return false;
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
  if (!list->accepted()) {
    list->refuse();
    return true;
  }
  if (enter && view_->enterJumps()) {
    emit commitData(list);
    emit closeEditor(list, QAbstractItemDelegate::NoHint);
    view_->enterKey();
    return true;
  }
  // From the line edit the key would not reach the view's own handling: end the edit as any cell does.
  if (watched != list) {
    emit commitData(list);
    emit closeEditor(list, key == Qt::Key_Tab       ? QAbstractItemDelegate::EditNextItem
                           : key == Qt::Key_Backtab ? QAbstractItemDelegate::EditPreviousItem
                                                    : QAbstractItemDelegate::SubmitModelCache);
    return true;
  }
  return false;
}

bool GridDelegate::eventFilter(QObject* editor, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* list = qobject_cast<ListCellEditor*>(editor);
    if (list == nullptr && editor->parent() != nullptr) list = qobject_cast<ListCellEditor*>(editor->parent());
    if (list != nullptr) {
      if (listEditorKey(list, editor, static_cast<QKeyEvent*>(event))) return true;
      if (editor != list) return false;  // the line edit's own keys
    }
  }
  if (isEnter(event) && view_->enterJumps()) {
    auto* widget = static_cast<QWidget*>(editor);
    emit commitData(widget);
    emit closeEditor(widget, QAbstractItemDelegate::NoHint);
    view_->enterKey();
    return true;
  }
  return QStyledItemDelegate::eventFilter(editor, event);
}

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
  horizontalHeader()->viewport()->installEventFilter(this);
  setSelectionMode(QAbstractItemView::ContiguousSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  setWordWrap(false);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  const Grid& grid = model_.grid();
  for (int c = 0; c < grid.columnCount(); ++c) setColumnHidden(c, grid.column(c).hidden);

  // The numbering column stays on screen while the table scrolls sideways: a second view over the same
  // model and selection shows only column 0, laid over the left edge of this one.
  numbers_ = new QTableView(this);
  numbers_->setObjectName(objectName + QStringLiteral("_Numbers"));
  numbers_->setModel(&model_);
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
  for (int c = 1; c < grid.columnCount(); ++c) numbers_->setColumnHidden(c, true);
  viewport()->stackUnder(numbers_);
  connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
    if (section != 0) return;
    numbers_->setColumnWidth(0, size);
    placeNumberingColumn();
  });
  connect(verticalScrollBar(), &QAbstractSlider::valueChanged, numbers_->verticalScrollBar(),
          &QAbstractSlider::setValue);
  connect(numbers_->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
          &QAbstractSlider::setValue);
  setRowHeight(fontMetrics().height() + 8);
  setCurrentIndex(model_.cellIndex(1, 1));
  connect(&model_, &GridModel::revisited, this, [this](int row, int col) {
    if (col <= 0) col = currentIndex().isValid() ? currentIndex().column() : 1;
    goToCell(row, col);
  });
}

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
  numbers_->setGeometry(frameWidth(), frameWidth(), columnWidth(0), viewport()->height() + header);
  numbers_->verticalScrollBar()->setValue(verticalScrollBar()->value());
}

void GridView::updateGeometries() {
  QTableView::updateGeometries();
  placeNumberingColumn();
}

// Moving left keeps the current cell out from under the numbering column.
QModelIndex GridView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
  const QModelIndex current = QTableView::moveCursor(cursorAction, modifiers);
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
  const int hidden = columnWidth(0) - visualRect(index).left();
  if (hidden > 0) horizontalScrollBar()->setValue(horizontalScrollBar()->value() - hidden);
}

void GridView::goToCell(int row, int col) {
  const QModelIndex index = model_.cellIndex(row, col);
  setCurrentIndex(index);
  scrollTo(index, QAbstractItemView::EnsureVisible);
}

void GridView::fitColumnsToHeaders() {
  const Grid& grid = model_.grid();
  const QFontMetrics metrics = fontMetrics();
  const int digits = metrics.horizontalAdvance(QStringLiteral("0000"));
  constexpr int kPadding = 12;
  constexpr int kArrow = 16;  // room for a list editor's drop-down button
  for (int c = 0; c < grid.columnCount(); ++c) {
    const ColumnLayout& col = grid.column(c);
    int least = digits + kPadding;
    if (col.kind == ColumnKind::Numbering) least = digits;
    if (c == grid.layout().keyColumn) least = metrics.horizontalAdvance(QStringLiteral("192.168.0.100")) + kPadding;
    if (col.kind == ColumnKind::DropDown || col.kind == ColumnKind::ComboEdit) {
      // Short lists show their widest item; the byte positions their widest number.
      const std::span<const std::string> items = itemsOf(col.items);
      int widest = digits;
      if (items.size() <= 10)
        for (const std::string& item : items) widest = std::max(widest, metrics.horizontalAdvance(toQ(item)));
      least = widest + kPadding + kArrow;
    }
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
    closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
}

void GridView::discardEdit() {
  if (state() != QAbstractItemView::EditingState) return;
  if (QWidget* editor = indexWidget(currentIndex())) closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

bool GridView::enterJumps() const {
  return settings_.enableJumpFieldTables;
}

bool GridView::enterKey() {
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
  if (selection.isEmpty()) {
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return;
    top = bottom = current.row();
    left = right = current.column();
  } else {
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
    target = model_.index(top, left);
  }
  const int row = target.isValid() ? GridModel::dataRow(target) : 1;
  const int col = target.isValid() ? target.column() : 1;
  model_.undoStack().push(new PasteBlockCommand(model_, QString(), row, col, fromQ(text)));
}

void GridView::keyPressEvent(QKeyEvent* event) {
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
  if (isEnter(event) && enterKey()) {
    event->accept();
    return;
  }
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
    return true;
  }
  return QTableView::eventFilter(watched, event);
}

}  // namespace konfex
