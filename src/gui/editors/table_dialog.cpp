/*
 * Builds the common table editor dialog around an editor's grid: a GridModel wraps the grid, a
 * GridView shows it, and a FindBar and a TableStatus line sit beneath it. Every row operation
 * first commits any open cell edit through the view. Operations that change the grid are then
 * pushed as commands onto the model's undo stack. The model's edited signal, each showing and each
 * language change recompute the marks, which feed both the model's cell display and the status
 * line. At each showing, modelToControls clears the open edit, the undo history and the row-copy
 * flag. For a send-direction CAN frames editor it also reloads the receive table that the marks
 * compare against.
 */
#include "gui/editors/table_dialog.h"

#include <algorithm>

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>

#include "core/editors/editors.h"
#include "core/editors/table_find.h"
#include "core/lang/messages.h"
#include "gui/app/qt_text.h"
#include "gui/editors/find_bar.h"
#include "gui/editors/grid_undo.h"
#include "gui/editors/table_status.h"

namespace konfex {

namespace {

// Pixel height of the status line; layoutContent takes it off the bottom before it places the
// optional panel, the find bar and the grid.
constexpr int kStatusHeight = 22;

}  // namespace

TableDialog::TableDialog(QWidget* parent, const char* objectName, const char* gridName, AppState& state,
                         const TextTable& texts, MessageBoxes& messages, const ItemLists& items,
                         std::unique_ptr<TableEditor> editor, FileOf file, const TableTexts& tableTexts,
                         QSize clientSize)
    : EditorDialog(parent, objectName, state, texts, messages, std::move(editor), file), tableTexts_(tableTexts) {
  // The editor was moved into the base class, so it is reached again through model(). The
  // static_cast relies on it being the TableEditor passed in, and editor_ does not own it.
  editor_ = &static_cast<TableEditor&>(model());
  model_ = new GridModel(editor_->grid(), this);
  model_->setLang(texts_);
  view_ = new GridView(this, gridName, *model_, items, state_.settings(), texts_);
  // Only a CAN frames editor gets an identifier column for find. Other tables keep numberColumn_
  // at 0, and the status line counts connections instead of frames.
  const auto* frames = dynamic_cast<const CanFramesEditor*>(editor_);
  if (frames != nullptr) numberColumn_ = CanFramesEditor::kCobId;

  // createActions must run before the TableStatus is built, because the status line's Undo and
  // Redo buttons are made from undoAction_ and redoAction_.
  createActions();
  findBar_ = new FindBar(this, texts_);
  connect(findBar_, &FindBar::find, this, &TableDialog::find);
  // Closing the find bar gives its height back to the grid and returns keyboard focus to the
  // table.
  connect(findBar_, &FindBar::closed, this, [this] {
    layoutContent();
    view_->setFocus();
  });
  status_ = new TableStatus(this, texts_, frames != nullptr ? msg::kStatusFrames : msg::kStatusConnections, undoAction_,
                            redoAction_);
  connect(status_, &TableStatus::clicked, this, &TableDialog::goToFirstMark);
  // Every cell edit recomputes the marks, so error cells and the status counts follow the grid as
  // it is typed.
  connect(model_, &GridModel::edited, this, &TableDialog::updateMarks);

  deleteButton_ = addButton("Btn_DelRow");
  insertButton_ = addButton("Btn_InsRow");
  copyButton_ = addButton("Btn_CopyRow");
  pasteButton_ = addButton("Btn_PasteRow");
  // After a row button, and the question it may ask, the keys go to the table again.
  const auto rowButton = [this](QPushButton* button, void (TableDialog::*operation)()) {
    // The operation is captured as a member pointer, so all four row buttons share this one
    // wiring.
    connect(button, &QPushButton::clicked, this, [this, operation] {
      (this->*operation)();
      returnFocus();
    });
  };
  rowButton(deleteButton_, &TableDialog::deleteRow);
  rowButton(insertButton_, &TableDialog::insertRow);
  rowButton(copyButton_, &TableDialog::copyRow);
  rowButton(pasteButton_, &TableDialog::pasteRow);
  connect(view_, &GridView::pasted, this, &TableDialog::reportPaste);
  // The marks are computed once here so the status line has text before the first showing.
  // receiveTable_ is still null at this point, so no receive grid is passed yet.
  updateMarks();
  resize(clientSize);
}

// Undo, Redo and Find work anywhere in the dialog (a cell editor or the find field keeps its own Ctrl+Z);
// Copy and Paste of cell blocks only in the grid. The grid's context menu offers them all.
void TableDialog::createActions() {
  QUndoStack& stack = model_->undoStack();
  const auto action = [this](const char* name, QList<QKeySequence> keys, Qt::ShortcutContext context) {
    auto* a = new QAction(this);
    a->setObjectName(QString::fromLatin1(name));
    a->setShortcuts(keys);
    a->setShortcutContext(context);
    a->setShortcutVisibleInContextMenu(true);
    return a;
  };
  undoAction_ = action("Act_Undo", {QKeySequence(Qt::CTRL | Qt::Key_Z)}, Qt::WidgetWithChildrenShortcut);
  redoAction_ = action("Act_Redo", {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
                       Qt::WidgetWithChildrenShortcut);
  undoAction_->setIcon(stepIcon(false));
  redoAction_->setIcon(stepIcon(true));
  undoAction_->setEnabled(false);
  redoAction_->setEnabled(false);
  // The open cell edit is committed first, so the undo step acts on a grid with that edit written
  // in.
  connect(undoAction_, &QAction::triggered, this, [this, &stack] {
    view_->commitEdit();
    stack.undo();
  });
  connect(redoAction_, &QAction::triggered, this, [this, &stack] {
    view_->commitEdit();
    stack.redo();
  });
  // The actions start disabled and from here on follow the stack's canUndo and canRedo signals.
  // The status line's step buttons share these actions, so they enable and disable with them.
  connect(&stack, &QUndoStack::canUndoChanged, undoAction_, &QAction::setEnabled);
  connect(&stack, &QUndoStack::canRedoChanged, redoAction_, &QAction::setEnabled);
  // WidgetShortcut, together with adding the action only to view_, makes these keys act only while
  // the grid itself has focus. Ctrl+C and Ctrl+V are then left to a cell editor or the find field.
  copyAction_ = action("Act_Copy", {QKeySequence(QKeySequence::Copy)}, Qt::WidgetShortcut);
  pasteAction_ = action("Act_Paste", {QKeySequence(QKeySequence::Paste)}, Qt::WidgetShortcut);
  connect(copyAction_, &QAction::triggered, view_, &GridView::copyBlock);
  connect(pasteAction_, &QAction::triggered, view_, &GridView::pasteBlock);
  findAction_ = action("Act_Find", {QKeySequence(Qt::CTRL | Qt::Key_F)}, Qt::WidgetWithChildrenShortcut);
  connect(findAction_, &QAction::triggered, this, &TableDialog::openFind);
  auto* findNext = action("Act_Find_Next", {QKeySequence(Qt::Key_F3)}, Qt::WidgetWithChildrenShortcut);
  auto* findPrevious =
      action("Act_Find_Previous", {QKeySequence(Qt::SHIFT | Qt::Key_F3)}, Qt::WidgetWithChildrenShortcut);
  // F3 or Shift+F3 opens the bar instead when the bar is hidden or its text is empty, so nothing
  // is ever searched for with no text.
  const auto findAgain = [this](bool forward) {
    if (!findBar_->isVisible() || findBar_->text().isEmpty()) return openFind();
    find(forward);
  };
  connect(findNext, &QAction::triggered, this, [findAgain] { findAgain(true); });
  connect(findPrevious, &QAction::triggered, this, [findAgain] { findAgain(false); });
  // Only these five actions are added to the dialog, so their WidgetWithChildrenShortcut keys fire
  // anywhere inside it.
  addActions({undoAction_, redoAction_, findAction_, findNext, findPrevious});

  auto* separator1 = new QAction(this);
  separator1->setSeparator(true);
  auto* separator2 = new QAction(this);
  separator2->setSeparator(true);
  // ActionsContextMenu makes the grid's right-click menu list its actions in the order they are
  // added below.
  view_->setContextMenuPolicy(Qt::ActionsContextMenu);
  view_->addActions({undoAction_, redoAction_, separator1, copyAction_, pasteAction_, separator2, findAction_});
}

void TableDialog::setLang() {
  const TableTexts& t = tableTexts_;
  setFrameTexts(t.caption, t.title, t.ok, t.cancel, t.okHint, t.cancelHint);
  const auto caption = [this](QPushButton* b, int text, int hint) {
    b->setText(toQ(texts_[text]));
    b->setToolTip(toQ(texts_[hint]));
  };
  caption(deleteButton_, t.deleteRow, t.deleteHint);
  caption(insertButton_, t.insertRow, t.insertHint);
  caption(copyButton_, t.copyRow, t.copyHint);
  caption(pasteButton_, t.pasteRow, t.pasteHint);
  model_->setLang(texts_);
  // Headers of another language need other widths: fitted again at every change, not only at the start.
  view_->fitColumnsToHeaders();
  const auto name = [this](QAction* a, std::string_view key) {
    a->setText(toQ(texts_.message(key)));
    // The tooltip appends the primary shortcut in the platform's native form, so Undo reads as the
    // translated name followed by "(Ctrl+Z)".
    a->setToolTip(a->text() + QStringLiteral(" (") + a->shortcut().toString(QKeySequence::NativeText) +
                  QStringLiteral(")"));
  };
  name(undoAction_, msg::kUndo);
  name(redoAction_, msg::kRedo);
  name(copyAction_, msg::kCopyCells);
  name(pasteAction_, msg::kPasteCells);
  name(findAction_, msg::kFind);
  findBar_->setLang();
  updateMarks();  // the marks speak the language too
}

// Stacks the pieces upward from the button panel: first the status line, then the optional bottom
// panel, then the find bar. The grid fills whatever is left below the title.
void TableDialog::layoutContent() {
  int bottom = height() - kButtonPanelHeight - kStatusHeight;
  status_->setGeometry(0, bottom, width(), kStatusHeight);
  if (bottomPanel_ != nullptr && !bottomPanel_->isHidden()) {
    // The bottom panel gets its preferred height but never more than half the room between the
    // title and the status line. For example, with 300 px there it is capped at 150 px. std::max
    // keeps the cap from going negative in a very short window.
    const int h = std::min(bottomPanel_->sizeHint().height(), std::max(0, (bottom - kTitleHeight) / 2));
    bottom -= h;
    bottomPanel_->setGeometry(0, bottom, width(), h);
  }
  if (findBar_->isVisible()) {
    const int h = findBar_->sizeHint().height();
    bottom -= h;
    findBar_->setGeometry(0, bottom, width(), h);
  }
  view_->setGeometry(0, kTitleHeight, width(), bottom - kTitleHeight);
}

void TableDialog::modelToControls() {
  // An edit left open at the last closing belongs to the table that was discarded.
  view_->discardEdit();
  // Each showing starts with an empty editing history, so undo cannot reach the steps of an
  // earlier showing.
  model_->undoStack().clear();
  // A send frames table reloads the project's receive frames file at every showing, so its marks
  // compare against that table as saved. Other tables never set receiveTable_.
  if (const auto* frames = dynamic_cast<const CanFramesEditor*>(editor_);
      frames != nullptr && frames->direction() == CanFramesEditor::Direction::Send) {
    receiveTable_ = std::make_unique<CanFramesEditor>(CanFramesEditor::Direction::Receive);
    receiveTable_->load(state_.projectPaths().receiveFrames);
  }
  // The whole model is reported changed so the view rereads every cell of the grid.
  model_->allChanged();
  updateMarks();
  doCopy_ = false;
  view_->goHome();
  view_->setFocus();
}

void TableDialog::returnFocus() {
  view_->setFocus();
}

// Collects at most two parts. The first is a cut-row note: the singular text for exactly 1 row, or
// the counted text above 1 (rowsCut 2 gives "2"). The second is a refused list with one line per
// cell, naming its row, its column header and its text. The parts are joined by blank lines into
// one warning, and nothing is shown when both are absent.
void TableDialog::reportPaste(const Grid::PasteOutcome& outcome) {
  QStringList parts;
  if (outcome.rowsCut == 1) parts << toQ(texts_.message(msg::kPasteRowCut));
  if (outcome.rowsCut > 1) parts << toQ(texts_.message(msg::kPasteRowsCut, {std::to_string(outcome.rowsCut)}));
  if (!outcome.refused.empty()) {
    QStringList cells;
    for (const auto& refused : outcome.refused)
      cells << toQ(texts_.message(
          msg::kPasteRefusedCell,
          {std::to_string(refused.cell.row),
           fromQ(model_->headerData(refused.cell.col, Qt::Horizontal, Qt::DisplayRole).toString()), refused.text}));
    parts << toQ(texts_.message(msg::kPasteRefused, {fromQ(cells.join('\n'))}));
  }
  if (!parts.isEmpty()) messages_.warning(fromQ(parts.join(QStringLiteral("\n\n"))));
}

void TableDialog::controlsToModel() {
  view_->commitEdit();
}

// Joins rows 1 to rowCount and columns 1 up to columnCount()-1. Each cell is ended by the ASCII
// unit separator 0x1F and each row by the record separator 0x1E, so text moved between
// neighbouring cells still changes the snapshot. For example, a row holding "a" and "b" gives a,
// 0x1F, b, 0x1F, 0x1E.
std::string TableDialog::contentSnapshot() const {
  const Grid& grid = editor_->grid();
  std::string snapshot;
  for (int r = 1; r <= grid.rowCount(); ++r) {
    for (int c = 1; c < grid.columnCount(); ++c) {
      snapshot += grid.cell(r, c);
      snapshot += '\x1f';
    }
    snapshot += '\x1e';
  }
  return snapshot;
}

void TableDialog::updateMarks() {
  // resultMarks() is asked first so a derived dialog's results enter computeMarks. The receive
  // grid is passed only when a receive table was loaded. The model keeps a pointer to marks_,
  // which stays valid because marks_ is a member assigned in place.
  const std::vector<CellMark> results = resultMarks();
  marks_ = computeMarks(*editor_, texts_, receiveTable_ ? &receiveTable_->grid() : nullptr, results);
  model_->setMarks(&marks_);
  status_->show(marks_);
}

void TableDialog::goToFirstMark() {
  // Does nothing when no cell is marked, since first() then gives null.
  if (const CellMark* mark = marks_.first()) {
    view_->goToCell(mark->row, mark->col);
    view_->setFocus();
  }
}

void TableDialog::openFind() {
  view_->commitEdit();
  findBar_->open();
  layoutContent();
}

bool TableDialog::find(bool forward) {
  view_->commitEdit();
  const FindQuery query = makeFindQuery(fromQ(findBar_->text()));
  const QModelIndex current = view_->currentIndex();
  // The search starts from the current cell, or from row 1, column 0 when no cell is current.
  // numberColumn_ is passed on to findCell for the identifier column. When nothing is found, the
  // bar shows not-found and the cursor stays where it was.
  const Grid::Cell from =
      current.isValid() ? Grid::Cell{GridModel::dataRow(current), current.column()} : Grid::Cell{1, 0};
  const auto found = findCell(editor_->grid(), query, from, forward, numberColumn_);
  findBar_->setNotFound(!found);
  if (found) view_->goToCell(found->row, found->col);
  return found.has_value();
}

void TableDialog::writeRows(const std::vector<RowWrite>& rows, const QString& stepName) {
  view_->commitEdit();
  // An open edit is committed even when the list is empty, but nothing is pushed for an empty
  // list.
  if (rows.empty()) return;
  std::vector<RowWrite> before;
  before.reserve(rows.size());
  // The current contents of each target row are saved first, so the command holds both the rows
  // before and the rows to write.
  for (const RowWrite& w : rows) before.push_back({w.row, editor_->grid().copyRow(w.row)});
  model_->undoStack().push(new PutRowsCommand(*model_, stepName, rows, std::move(before), false));
}

void TableDialog::copyRow() {
  view_->commitEdit();
  // Copies the selected row into the process-wide state_.rowClipboard. The doCopy_ flag set here
  // is later handed to gridPasteRow by Paste Row.
  gridCopyRow(editor_->grid(), view_->selectedRow(), state_.rowClipboard);
  doCopy_ = true;
}

void TableDialog::pasteRow() {
  view_->commitEdit();
  const int row = view_->selectedRow();
  // The row is saved before gridPasteRow changes the grid in place. When it returns false, nothing
  // is pushed; otherwise the command receives the row both after and before the paste.
  std::vector<std::string> before = editor_->grid().copyRow(row);
  if (!gridPasteRow(editor_->grid(), row, state_.rowClipboard, doCopy_, messages_, texts_)) return;
  model_->undoStack().push(new PutRowsCommand(*model_, pasteButton_->text(), {{row, editor_->grid().copyRow(row)}},
                                              {{row, std::move(before)}}, true));
}

void TableDialog::deleteRow() {
  view_->commitEdit();
  const int row = view_->selectedRow();
  // SavedRows captures the selected row before gridDeleteRow removes it, so DeleteRowCommand holds
  // its contents.
  SavedRows deleted(editor_->grid(), row, row);
  if (!gridDeleteRow(editor_->grid(), row, messages_, texts_)) return;
  model_->undoStack().push(new DeleteRowCommand(*model_, deleteButton_->text(), row, std::move(deleted), true));
}

void TableDialog::insertRow() {
  view_->commitEdit();
  const Grid& grid = editor_->grid();
  // The last row is pushed out of the table: ask before it goes.
  if (grid.rowHoldsData(grid.rowCount()) &&
      !messages_.questionDefaultNo(texts_.message(msg::kInsertPushesOut, {std::to_string(grid.rowCount())})))
    return;
  // Unlike Paste and Delete, the grid is not changed beforehand here. Pushing the command runs its
  // redo(), which performs the insert at the selected row.
  model_->undoStack().push(new InsertRowCommand(*model_, insertButton_->text(), view_->selectedRow()));
}

void TableDialog::keyPressEvent(QKeyEvent* event) {
  // Escape closes the open find bar first; the next one asks to close the dialog.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && findBar_->isVisible()) {
    findBar_->dismiss();
    return;
  }
  EditorDialog::keyPressEvent(event);
}

}  // namespace konfex
