// The cell editing of every table editor's table: an item delegate whose editors exist only while a cell is
// edited, so 512 rows of drop-down lists cost no widgets.
#pragma once

#include <optional>

#include <QComboBox>
#include <QStyledItemDelegate>

#include "core/lang/text_table.h"
#include "gui/editors/grid_model.h"

class QKeyEvent;

namespace konfex {

// Return or Enter pressed: the key that ends an edit and, with the option on, jumps to the next cell.
bool isEnterKey(const QEvent* event);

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

}  // namespace konfex
