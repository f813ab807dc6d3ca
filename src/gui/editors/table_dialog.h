// The common shape of a table dialog: title panel, the grid, and the button panel with OK, Cancel,
// Delete Row, Insert Row, Copy Row, Paste Row and the dialog's further buttons. The row clipboard is the
// process-wide one; Do_Copy belongs to the dialog and is cleared at every showing, so a row copied in one
// dialog can be pasted only in that dialog during that showing.
#pragma once

#include <QSize>

#include "core/editors/live_marks.h"
#include "gui/editors/editor_dialog.h"
#include "gui/editors/grid_view.h"

class QAction;
class QPushButton;

namespace konfex {

class FindBar;
class TableStatus;

// The text entries of the frame and the row buttons.
struct TableTexts {
  int caption, title;
  int ok, cancel, deleteRow, insertRow, copyRow, pasteRow;  // captions
  int okHint, cancelHint, deleteHint, insertHint, copyHint, pasteHint;
};

class TableDialog : public EditorDialog {
  Q_OBJECT

 public:
  GridView& gridView() { return *view_; }
  TableEditor& editor() { return *editor_; }
  bool doCopy() const { return doCopy_; }

  void setLang() override;
  // Writes whole rows into the grid as one editing step (an import); `stepName` names it for undo.
  void writeRows(const std::vector<RowWrite>& rows, const QString& stepName);

  // The editing history: empty at every showing.
  QUndoStack& undoStack() { return gridModel().undoStack(); }
  FindBar& findBar() { return *findBar_; }
  TableStatus& status() { return *status_; }
  const TableMarks& marks() const { return marks_; }
  // Opens the find bar, or finds the next (previous) cell the bar's text names.
  void openFind();
  bool find(bool forward);
  // Goes to the first marked error or conflict (else the first row saving would drop).
  void goToFirstMark();

 protected:
  TableDialog(QWidget* parent, const char* objectName, const char* gridName, AppState& state, const TextTable& texts,
              MessageBoxes& messages, const ItemLists& items, std::unique_ptr<TableEditor> editor, FileOf file,
              const TableTexts& tableTexts, QSize clientSize);

  GridModel& gridModel() { return *model_; }

  void modelToControls() override;
  void controlsToModel() override;
  void layoutContent() override;
  // Every cell, hidden and dropped rows included: what the discard question compares.
  std::string contentSnapshot() const override;
  void keyPressEvent(QKeyEvent* event) override;
  // Marks found elsewhere for the grid as it stands now (what adapters said of the rows); asked at every
  // recomputation of the marks.
  virtual std::vector<CellMark> resultMarks() { return {}; }
  // Recomputes the marks (the results behind resultMarks() changed).
  void updateMarks();
  // A panel between the table and the status line; hidden panels take no room.
  void setBottomPanel(QWidget* panel) { bottomPanel_ = panel; }
  void returnFocus() override;

 private:
  // Says what a block paste left out; nothing when it wrote everything.
  void reportPaste(const Grid::PasteOutcome& outcome);
  void copyRow();
  void pasteRow();
  void deleteRow();
  void insertRow();
  void createActions();

  TableEditor* editor_;
  GridModel* model_;
  GridView* view_;
  TableTexts tableTexts_;
  bool doCopy_ = false;
  QPushButton* deleteButton_;
  QPushButton* insertButton_;
  QPushButton* copyButton_;
  QPushButton* pasteButton_;
  QAction* undoAction_;
  QAction* redoAction_;
  QAction* copyAction_;
  QAction* pasteAction_;
  QAction* findAction_;
  FindBar* findBar_;
  QWidget* bottomPanel_ = nullptr;
  TableStatus* status_;
  TableMarks marks_;
  // The send table's marks look at the receive table as saved, read at each showing.
  std::unique_ptr<TableEditor> receiveTable_;
  int numberColumn_ = 0;  // the identifier column, where 0x182 also finds 386
};

}  // namespace konfex
