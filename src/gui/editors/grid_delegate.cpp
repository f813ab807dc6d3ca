#include "gui/editors/grid_delegate.h"

#include <algorithm>

#include <QApplication>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QToolTip>

#include "core/lang/messages.h"
#include "gui/app/qt_text.h"
#include "gui/editors/grid_view.h"

namespace konfex {

namespace {

const QColor kRefusedBackground(255, 200, 200);

// The corner of a marked cell: the mark's colour, strong enough to show on a selected cell.
QColor markCorner(MarkKind kind) {
  switch (kind) {
    case MarkKind::Error: return {210, 30, 30};
    case MarkKind::Conflict: return {230, 140, 0};
    case MarkKind::Duplicate: return {150, 60, 170};
    case MarkKind::NotSaved: return {128, 128, 128};
    case MarkKind::Accepted: return {20, 140, 50};
    case MarkKind::Refused: return {150, 40, 160};
    case MarkKind::FedFromEthernet: break;
  }
  return {};
}

bool isTabKey(int key) {
  return key == Qt::Key_Tab || key == Qt::Key_Backtab;
}

}  // namespace

bool isEnterKey(const QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<const QKeyEvent*>(event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter;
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
    auto* key = static_cast<QKeyEvent*>(event);
    // Ctrl+Tab leaves the table also from an edit: it keeps what was typed, unless a list refuses it.
    if (isTabKey(key->key()) && (key->modifiers() & Qt::ControlModifier)) {
      if (list != nullptr && !list->accepted()) {
        list->refuse();
        return true;
      }
      view_->leaveTable(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
      return true;
    }
    if (list != nullptr) {
      if (listEditorKey(list, editor, static_cast<QKeyEvent*>(event))) return true;
      if (editor != list) return false;  // the line edit's own keys
    }
  }
  if (isEnterKey(event) && view_->enterJumps()) {
    auto* widget = static_cast<QWidget*>(editor);
    emit commitData(widget);
    emit closeEditor(widget, QAbstractItemDelegate::NoHint);
    view_->enterKey();
    return true;
  }
  return QStyledItemDelegate::eventFilter(editor, event);
}

}  // namespace konfex
