// The table editors as a user edits them: pastes that land where the selection starts, header clicks that
// leave the chosen row alone, list cells typed whole, the question before edits are thrown away, the
// numbering column that stays in view, undo and redo, the find bar, and the marks shown while typing.
#include <QtTest/qtestspontaneevent.h>
#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>

#include "core/io/text.h"
#include "editors_fixture.h"
#include "gui/editors/can_frames_dialog.h"
#include "gui/editors/connections_dialog.h"
#include "gui/editors/find_bar.h"
#include "gui/editors/par_gen_dialog.h"
#include "gui/editors/table_status.h"

namespace konfex::test {
namespace {

namespace fs = std::filesystem;

class TableEditingTest : public EditorsTest {
 protected:
  static void setCell(GridView& view, int row, int col, const QString& text) {
    ASSERT_TRUE(view.model()->setData(view.model()->index(row - 1, col), text));
  }
  static void setCurrent(GridView& view, int row, int col) { view.setCurrentIndex(view.model()->index(row - 1, col)); }
  static std::pair<int, int> current(GridView& view) {
    return {view.currentIndex().row() + 1, view.currentIndex().column()};
  }
  static void key(QWidget* target, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(target, k, modifiers);
    QApplication::processEvents();
  }
  // Types into the current cell as a user does: the first key opens the editor.
  static void typeIntoCell(GridView& view, int row, int col, const QString& text) {
    setCurrent(view, row, col);
    view.setFocus();
    typeIntoFocus(text);
  }
  static QComboBox* editedCombo() {
    QWidget* focus = QApplication::focusWidget();
    if (auto* combo = qobject_cast<QComboBox*>(focus)) return combo;
    return focus != nullptr ? qobject_cast<QComboBox*>(focus->parentWidget()) : nullptr;
  }
  static QVariant markOf(GridView& view, int row, int col) {
    return view.model()->index(row - 1, col).data(GridModel::MarkKindRole);
  }
};

TEST_F(TableEditingTest, ABlockPastesAtTheTopLeftOfTheSelection) {
  startWithConfiguration();
  TableDialog& d = window_->receiveFramesDialog();
  showActive(&d);
  GridView& v = d.gridView();
  QGuiApplication::clipboard()->setText("N\t0x10\t2.0A (11 bits)\t2\t0\t5\t6\t\t\t\t\t\t\tPump\n");

  // A whole row chosen with Shift+arrows from its first cell: the current cell ends on the Mnemonic.
  setCurrent(v, 5, 1);
  v.setFocus();
  for (int i = 0; i < 13; ++i) key(&v, Qt::Key_Right, Qt::ShiftModifier);
  ASSERT_EQ(current(v), std::make_pair(5, 14));
  key(&v, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(cell(&v, 5, 1), "N");
  EXPECT_EQ(cell(&v, 5, 2), "0x10");
  EXPECT_EQ(cell(&v, 5, 7), "6");
  EXPECT_EQ(cell(&v, 5, 14), "Pump");

  // Selected upwards, the top-left corner is still where the block begins.
  QGuiApplication::clipboard()->setText("7\t2.0A\n9\t2.0B\n");
  setCurrent(v, 10, 3);
  key(&v, Qt::Key_Up);
  key(&v, Qt::Key_Up, Qt::ShiftModifier);
  key(&v, Qt::Key_Left, Qt::ShiftModifier);
  ASSERT_EQ(current(v), std::make_pair(8, 2));
  key(&v, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(cell(&v, 8, 2), "7");
  EXPECT_EQ(cell(&v, 9, 3), "2.0B (29 bits)");
  // Without a selection the current cell is the corner.
  v.selectionModel()->clearSelection();
  setCurrent(v, 20, 4);
  v.selectionModel()->clearSelection();
  QGuiApplication::clipboard()->setText("3");
  key(&v, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(cell(&v, 20, 4), "3");
  d.close();
}

TEST_F(TableEditingTest, AHeaderClickChangesNeitherTheCurrentCellNorTheSelection) {
  startWithConfiguration();
  TableDialog& d = window_->sendFramesDialog();
  showActive(&d);
  GridView& v = d.gridView();
  QHeaderView* header = v.horizontalHeader();
  setCurrent(v, 7, 2);
  v.setFocus();
  key(&v, Qt::Key_Down, Qt::ShiftModifier);
  const QModelIndexList selected = v.selectionModel()->selectedIndexes();
  ASSERT_EQ(selected.size(), 2);
  const auto section = [&](int c) {
    return QPoint(header->sectionViewportPosition(c) + header->sectionSize(c) / 2, header->height() / 2);
  };
  for (const bool autoSize : {false, true}) {
    state_->settings().doubleClickAutoSize = autoSize;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, section(4));
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, section(9));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::ShiftModifier, section(12));
    EXPECT_EQ(current(v), std::make_pair(8, 2)) << autoSize;
    EXPECT_EQ(v.selectionModel()->selectedIndexes(), selected) << autoSize;
  }
  // The row buttons still act on the chosen row.
  setCell(v, 8, 2, "0x88");
  click(&d, "Btn_InsRow");
  EXPECT_EQ(cell(&v, 8, 2), "");
  EXPECT_EQ(cell(&v, 9, 2), "0x88");
  d.close();
}

TEST_F(TableEditingTest, AByteCellTakesTheWholeNumberTypedAndNothingOffTheList) {
  startWithConfiguration();
  writeText(project() / "CAN_Rec_Frames.xml",
            "<Receive_Frames><row COBID=\"1\" Byte1=\"1500\" Byte2=\"7\"/></Receive_Frames>");
  TableDialog& d = window_->receiveFramesDialog();
  showActive(&d);
  GridView& v = d.gridView();
  struct Case {
    const char* keys;
    Qt::Key end;
    const char* taken;  // nullptr: refused, the cell keeps its text
  };
  const Case cases[] = {
      {"149", Qt::Key_Return, "149"},    {"1499", Qt::Key_Tab, "1499"},    {"0", Qt::Key_Return, "0"},
      {"n", Qt::Key_Return, "None"},     {"none", Qt::Key_Tab, "None"},    {"1500", Qt::Key_Return, nullptr},
      {"1500", Qt::Key_Tab, nullptr},    {"abc", Qt::Key_Return, nullptr}, {"-1", Qt::Key_Return, nullptr},
      {"0x10", Qt::Key_Return, nullptr}, {" 5", Qt::Key_Return, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    setCell(v, 1, 7, "7");
    typeIntoCell(v, 1, 7, QString::fromLatin1(c.keys));
    QComboBox* combo = editedCombo();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText().left(static_cast<int>(strlen(c.keys))).toLower(), QString::fromLatin1(c.keys))
        << "the editor shows what was typed";
    key(QApplication::focusWidget(), c.end);
    if (c.taken != nullptr) {
      EXPECT_EQ(cell(&v, 1, 7), c.taken);
      // Tab goes on to edit the next cell, as in any cell.
      EXPECT_EQ(current(v), std::make_pair(1, c.end == Qt::Key_Tab ? 8 : 7));
      v.discardEdit();
    } else {
      EXPECT_TRUE(v.isEditing()) << "refused where it stands";
      EXPECT_TRUE(combo->property("refused").toBool());
      EXPECT_FALSE(combo->toolTip().isEmpty());
      EXPECT_EQ(cell(&v, 1, 7), "7");
      key(QApplication::focusWidget(), Qt::Key_Escape);
      EXPECT_FALSE(v.isEditing());
      EXPECT_EQ(cell(&v, 1, 7), "7") << "the cell keeps its old value";
      EXPECT_TRUE(d.isVisible()) << "Escape ended the edit, not the dialog";
    }
  }

  // A pause between the keys changes nothing: "1", a pause, "9" is 19.
  typeIntoCell(v, 1, 8, "1");
  QTest::qWait(QApplication::keyboardInputInterval() + 100);
  typeIntoFocus("9");
  key(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(cell(&v, 1, 8), "19");

  // The cell's own text, even one off the list from the file, closes as it is; an emptied cell is empty.
  setCurrent(v, 1, 6);
  key(&v, Qt::Key_F2);
  QComboBox* combo = editedCombo();
  ASSERT_NE(combo, nullptr);
  EXPECT_TRUE(combo->isEditable());
  EXPECT_EQ(combo->count(), 1501) << "the drop-down list is still there";
  key(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(cell(&v, 1, 6), "1500");
  setCurrent(v, 1, 8);
  key(&v, Qt::Key_F2);
  editedCombo()->lineEdit()->clear();
  key(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(cell(&v, 1, 8), "");

  // Picked from the list.
  setCurrent(v, 1, 9);
  key(&v, Qt::Key_F2);
  combo = editedCombo();
  combo->setCurrentIndex(combo->findText("42"));
  emit combo->activated(combo->currentIndex());
  key(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(cell(&v, 1, 9), "42");

  // The type column is a drop-down list too, completed whatever the letter case.
  typeIntoCell(v, 1, 3, "2.0b");
  key(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(cell(&v, 1, 3), "2.0B (29 bits)");
  d.close();
}

TEST_F(TableEditingTest, ThrowingEditsAwayIsAskedFirst) {
  startWithConfiguration();
  enum class Gesture { Escape, Cancel, CloseBox };
  const std::pair<Gesture, const char*> gestures[] = {
      {Gesture::Escape, "Escape"}, {Gesture::Cancel, "Cancel"}, {Gesture::CloseBox, "close box"}};
  const auto perform = [&](QDialog& d, Gesture g) {
    switch (g) {
      case Gesture::Escape: key(QApplication::focusWidget() ? QApplication::focusWidget() : &d, Qt::Key_Escape); break;
      case Gesture::Cancel: click(&d, "Btn_Cancel"); break;
      case Gesture::CloseBox: {
        // The window system's close request arrives as a spontaneous close event.
        QCloseEvent close;
        QSpontaneKeyEvent::setSpontaneous(&close);
        qApp->notify(&d, &close);
        break;
      }
    }
    QApplication::processEvents();
  };
  // Each editor with an edit a user makes, and that edit taken back by hand.
  struct Editor {
    QDialog* dialog;
    std::function<void()> edit;
    std::function<void()> editBack;
  };
  auto* par = &window_->parGenDialog();
  TableDialog* tables[] = {&window_->connectionsDialog(), &window_->receiveFramesDialog(),
                           &window_->sendFramesDialog()};
  std::vector<Editor> editors = {{par, [&] { find<QLineEdit>(par, "E_EtherNetIP_Master_IP4")->setText("9"); },
                                  [&] { find<QLineEdit>(par, "E_EtherNetIP_Master_IP4")->setText("5"); }}};
  for (TableDialog* t : tables) {
    GridView& v = t->gridView();
    // Below the list: a row OK would not even save still counts as an edit.
    editors.push_back({t,
                       [&v] {
                         typeIntoCell(v, 4, 2, "12");
                         key(QApplication::focusWidget(), Qt::Key_Return);
                       },
                       [&v] { setCell(v, 4, 2, ""); }});
  }
  for (const Editor& e : editors) {
    for (const auto& [gesture, name] : gestures) {
      SCOPED_TRACE(e.dialog->objectName().toStdString() + " " + name);
      messages_.shown.clear();
      showActive(e.dialog);
      perform(*e.dialog, gesture);
      EXPECT_FALSE(e.dialog->isVisible()) << "unchanged: closes at once";
      EXPECT_TRUE(messages_.shown.empty());

      showActive(e.dialog);
      e.edit();
      messages_.answers = {false};
      perform(*e.dialog, gesture);
      ASSERT_EQ(messages_.shown.size(), 1u);
      EXPECT_EQ(messages_.shown[0].kind, 'Q');
      EXPECT_EQ(messages_.shown[0].text, "Discard the changes made in this window?");
      EXPECT_TRUE(e.dialog->isVisible()) << "No returns to the dialog";
      messages_.answers = {true};
      perform(*e.dialog, gesture);
      EXPECT_EQ(messages_.shown.size(), 2u);
      EXPECT_FALSE(e.dialog->isVisible()) << "Yes discards";
      EXPECT_EQ(e.dialog->result(), QDialog::Rejected);

      showActive(e.dialog);
      e.edit();
      e.dialog->close();
      EXPECT_FALSE(e.dialog->isVisible()) << "the program's own close asks nothing";
      EXPECT_EQ(messages_.shown.size(), 2u);

      showActive(e.dialog);
      e.edit();
      e.editBack();
      perform(*e.dialog, gesture);
      EXPECT_FALSE(e.dialog->isVisible()) << "the same content again: nothing to lose";
      EXPECT_EQ(messages_.shown.size(), 2u);
    }
  }
  EXPECT_FALSE(fs::exists(project() / "CAN_Rec_Frames.xml"));
  EXPECT_FALSE(fs::exists(project() / "ParGen.xml"));
}

TEST_F(TableEditingTest, TheNumberingColumnStaysInViewAndTheConnectionTableShowsEveryRow) {
  startWithConfiguration();
  TableDialog& d = window_->sendFramesDialog();
  showActive(&d);
  GridView& v = d.gridView();
  QTableView& numbers = v.numberingColumn();
  v.setColumnWidth(16, 900);  // a column widened by the user: the table no longer fits across
  QApplication::processEvents();
  v.goToCell(300, 17);
  QApplication::processEvents();
  ASSERT_GT(v.horizontalScrollBar()->value(), 0) << "scrolled sideways to the Mnemonic";
  EXPECT_TRUE(numbers.isVisible());
  EXPECT_EQ(numbers.x(), v.frameWidth());
  EXPECT_EQ(numbers.width(), v.columnWidth(0));
  const QRect mnemonic = v.visualRect(v.model()->index(299, 17));
  EXPECT_GE(mnemonic.left(), v.columnWidth(0)) << "the current cell is not under the numbers";
  EXPECT_TRUE(v.viewport()->rect().intersects(mnemonic));
  // The numbers move with the rows.
  const int y = mnemonic.center().y();
  EXPECT_EQ(numbers.indexAt(QPoint(5, y)).data().toString(), "300");
  EXPECT_EQ(numbers.model()->headerData(0, Qt::Horizontal).toString(), "N");
  // Moving left never hides a cell under the numbers.
  for (int i = 0; i < 15; ++i) key(&v, Qt::Key_Left);  // over the hidden column to the first data column
  EXPECT_EQ(current(v), std::make_pair(300, 1));
  EXPECT_GE(v.visualRect(v.currentIndex()).left(), v.columnWidth(0));
  d.close();

  TableDialog& eth = window_->connectionsDialog();
  showActive(&eth);
  GridView& e = eth.gridView();
  EXPECT_EQ(eth.size(), QSize(1180, 337));
  EXPECT_EQ(e.verticalScrollBar()->maximum(), 0) << "all ten rows are in view";
  EXPECT_LE(e.rowViewportPosition(9) + e.rowHeight(9), e.viewport()->height());
  EXPECT_GE(e.rowHeight(0), e.fontMetrics().height());
  for (int c = 0; c < e.model()->columnCount(); ++c) {
    const QString header = e.model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_GE(e.columnWidth(c), e.fontMetrics().horizontalAdvance(header)) << header.toStdString();
  }
  eth.close();
}

TEST_F(TableEditingTest, EveryChangeIsAStepToUndoAndRedo) {
  startWithConfiguration();
  writeText(project() / "CAN_Send_Frames.xml",
            "<Transmit_Frames><row COBID=\"1\"/><row COBID=\"2\"/><row COBID=\"3\"/></Transmit_Frames>");
  TableDialog& d = window_->sendFramesDialog();
  showActive(&d);
  GridView& v = d.gridView();
  const auto column = [&](int col) {
    QStringList texts;
    for (int r = 1; r <= 5; ++r) texts << cell(&v, r, col);
    return texts;
  };
  const QStringList ids0 = column(2);
  // Typed, a check box, Delete, Insert and Paste Row, a block of two rows, an import.
  typeIntoCell(v, 1, 2, "zzz");
  key(QApplication::focusWidget(), Qt::Key_Return);
  setCurrent(v, 4, 5);
  key(&v, Qt::Key_Space);
  ASSERT_EQ(cell(&v, 4, 5), "Y");
  messages_.answers = {true};
  setCurrent(v, 1, 2);
  click(&d, "Btn_DelRow");
  setCurrent(v, 2, 2);
  click(&d, "Btn_InsRow");
  setCurrent(v, 1, 2);
  click(&d, "Btn_CopyRow");
  setCurrent(v, 5, 2);
  click(&d, "Btn_PasteRow");
  QGuiApplication::clipboard()->setText("a\nb\n");
  setCurrent(v, 4, 17);
  key(&v, Qt::Key_V, Qt::ControlModifier);
  std::vector<RowWrite> rows = {{1, std::vector<std::string>(17, "I")}, {6, std::vector<std::string>(17, "J")}};
  d.writeRows(rows, "Import");

  std::vector<QStringList> states;  // after each step, newest last
  const auto snapshot = [&] {
    QStringList s = column(2) + column(5) + column(17);
    s << cell(&v, 6, 2);
    return s;
  };
  EXPECT_EQ(d.undoStack().count(), 7);
  EXPECT_EQ(cell(&v, 1, 2), "I");
  EXPECT_EQ(cell(&v, 4, 17), "a");
  EXPECT_EQ(cell(&v, 5, 17), "b");
  states.push_back(snapshot());
  for (int step = 0; step < 7; ++step) {
    QStringList before = snapshot();
    key(&v, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(snapshot(), before) << "undo " << step;
    states.push_back(snapshot());
  }
  EXPECT_EQ(column(2), ids0) << "back where the showing began";
  EXPECT_EQ(cell(&v, 4, 5), "");
  EXPECT_EQ(cell(&v, 6, 2), "");
  key(&v, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(column(2), ids0) << "nothing more to undo";
  // Redo by both keys, then by the context menu's action.
  key(&v, Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(snapshot(), states[6]);
  key(&v, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(snapshot(), states[5]);
  const QList<QAction*> menu = v.actions();
  const auto redo = std::find_if(menu.begin(), menu.end(), [](QAction* a) { return a->objectName() == "Act_Redo"; });
  ASSERT_NE(redo, menu.end());
  (*redo)->trigger();
  EXPECT_EQ(snapshot(), states[4]);
  auto* undoButton = find<QWidget>(&d, "Btn_Undo");
  ASSERT_NE(undoButton, nullptr);
  EXPECT_TRUE(undoButton->isEnabled());
  // A new edit drops what could be redone.
  typeIntoCell(v, 3, 2, "new");
  key(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_FALSE(d.undoStack().canRedo());
  // Undo shows where it undid: a change far down the table comes into view.
  setCell(v, 400, 17, "far");
  setCurrent(v, 1, 1);
  key(&v, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(cell(&v, 400, 17), "");
  EXPECT_EQ(current(v), std::make_pair(400, 17));
  QApplication::processEvents();
  EXPECT_TRUE(v.viewport()->rect().contains(v.visualRect(v.currentIndex()).center()));

  // The next showing starts with an empty history.
  messages_.answers = {true};
  click(&d, "Btn_Cancel");
  ASSERT_FALSE(d.isVisible());
  showActive(&d);
  EXPECT_EQ(d.undoStack().count(), 0);
  EXPECT_FALSE(find<QWidget>(&d, "Btn_Undo")->isEnabled());
  key(&v, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(column(2), ids0);
  d.close();
}

TEST_F(TableEditingTest, ImportEdsIsOneStep) {
  startWithConfiguration();
  const fs::path eds = home_ / "adapter.eds";
  writeText(eds,
            "[Connection Manager]\n Connection1 = 0x04010002,0x44640405,,,,,,,,,,,\"A\",\"\","
            "\"20 04 24 01 2C 96 2C 64\";\n");
  TableDialog& d = window_->connectionsDialog();
  d.show();
  GridView& v = d.gridView();
  filePicker_.answer = eds;
  whileModal([&] { click(&d, "Btn_Import_EDS"); }, [&](QWidget* modal) { click(modal, "Btn_OK"); });
  ASSERT_FALSE(cell(&v, 1, 9).isEmpty());
  EXPECT_EQ(d.undoStack().count(), 1);
  d.undoStack().undo();
  for (int c = 8; c <= 13; ++c) EXPECT_EQ(cell(&v, 1, c), "") << c;
  d.close();
}

TEST_F(TableEditingTest, TheFindBarFindsTextsNumbersAndPositions) {
  startWithConfiguration();
  writeText(project() / "CAN_Rec_Frames.xml",
            "<Receive_Frames>"
            "<row COBID=\"386\" Dim=\"2\" Byte1=\"149\"/>"
            "<row COBID=\"$182\" Mnemonic=\"Valve\"/>"
            "<row COBID=\"5\" Byte2=\"149\" Mnemonic=\"pump 0X182\"/>"
            "</Receive_Frames>");
  TableDialog& d = window_->receiveFramesDialog();
  showActive(&d);
  GridView& v = d.gridView();
  setCurrent(v, 1, 1);
  key(&v, Qt::Key_F, Qt::ControlModifier);
  FindBar& bar = d.findBar();
  ASSERT_TRUE(bar.isVisible());
  EXPECT_EQ(QApplication::focusWidget(), &bar.field());
  EXPECT_GT(bar.y(), v.geometry().bottom()) << "under the table";
  typeIntoFocus("0x182");
  const std::pair<Qt::Key, Qt::KeyboardModifiers> next{Qt::Key_Return, Qt::NoModifier};
  const std::pair<std::pair<Qt::Key, Qt::KeyboardModifiers>, std::pair<int, int>> walk[] = {
      {next, {1, 2}},
      {{Qt::Key_F3, Qt::NoModifier}, {2, 2}},
      {next, {3, 14}} /* the text in a description */,
      {next, {1, 2}} /* round again */,
      {{Qt::Key_F3, Qt::ShiftModifier}, {3, 14}},
      {{Qt::Key_Return, Qt::ShiftModifier}, {2, 2}},
  };
  for (const auto& [k, at] : walk) {
    key(QApplication::focusWidget(), k.first, k.second);
    EXPECT_EQ(current(v), at);
  }
  const auto search = [&](const QString& text) {
    bar.field().selectAll();
    typeIntoFocus(text);
    key(QApplication::focusWidget(), Qt::Key_Return);
  };
  search("@149");
  EXPECT_EQ(current(v), std::make_pair(3, 7));
  key(QApplication::focusWidget(), Qt::Key_F3);
  EXPECT_EQ(current(v), std::make_pair(1, 6));
  search("VALVE");
  EXPECT_EQ(current(v), std::make_pair(2, 14));
  EXPECT_EQ(find<QLabel>(&bar, "L_Find_Result")->text(), "");
  search("zzz");
  EXPECT_EQ(current(v), std::make_pair(2, 14)) << "nothing found: the current cell stays";
  EXPECT_EQ(find<QLabel>(&bar, "L_Find_Result")->text(), "Not found");
  EXPECT_TRUE(messages_.shown.empty()) << "said in the bar, not in a box";

  // Far down the table: the found cell is scrolled into view.
  setCell(v, 480, 2, "0x7E0");
  setCell(v, 480, 14, "far");
  search("far");
  EXPECT_EQ(current(v), std::make_pair(480, 14));
  QApplication::processEvents();
  EXPECT_TRUE(v.viewport()->rect().contains(v.visualRect(v.currentIndex()).center()));

  key(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(bar.isVisible());
  EXPECT_TRUE(d.isVisible()) << "Escape closed the bar only";
  d.close();
}

TEST_F(TableEditingTest, MistakesAreMarkedWhileTypingAndCountedInTheStatusLine) {
  startWithConfiguration();
  TableDialog& d = window_->receiveFramesDialog();
  showActive(&d);
  GridView& v = d.gridView();
  auto* status = find<QLabel>(&d, "L_Table_Status");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->text(), "Frames: 0   Errors: 0   Conflicts: 0");

  // Typed as a user does: the marks follow each cell.
  typeIntoCell(v, 1, 2, "0x100");
  key(QApplication::focusWidget(), Qt::Key_Tab);
  typeIntoCell(v, 1, 4, "9");
  key(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(markOf(v, 1, 4).toInt(), static_cast<int>(MarkKind::Error));
  EXPECT_EQ(cell(&v, 1, 4, Qt::ToolTipRole), "Error row 1!! Dimension must be between 1 and 8");
  EXPECT_NE(v.model()->index(0, 4).data(Qt::BackgroundRole), v.model()->index(0, 14).data(Qt::BackgroundRole));
  EXPECT_FALSE(markOf(v, 1, 2).isValid());
  EXPECT_EQ(status->text().indexOf("Errors: 0"), -1);

  const auto row = [&](int r, const char* id, const char* dim, const char* byte1, const char* byte2) {
    setCell(v, r, 2, id);
    setCell(v, r, 4, dim);
    setCell(v, r, 5, "0");
    setCell(v, r, 6, byte1);
    setCell(v, r, 7, byte2);
  };
  row(1, "0x100", "2", "10", "11");
  row(2, "0x101", "1", "11", "");
  EXPECT_EQ(markOf(v, 1, 7).toInt(), static_cast<int>(MarkKind::Conflict));
  EXPECT_EQ(markOf(v, 2, 6).toInt(), static_cast<int>(MarkKind::Conflict));
  EXPECT_NE(cell(&v, 2, 6, Qt::ToolTipRole).indexOf("1"), -1) << "names the other row";
  EXPECT_EQ(status->text(), "Frames: 2   Errors: 0   Conflicts: 1");
  // A row after the end of the list that holds data.
  setCell(v, 5, 14, "lost");
  EXPECT_EQ(markOf(v, 5, 14).toInt(), static_cast<int>(MarkKind::NotSaved));
  EXPECT_NE(status->text().indexOf("Rows not saved: 1"), -1);

  // A click on the status line goes to the first mark.
  setCurrent(v, 100, 3);
  QTest::mouseClick(status, Qt::LeftButton);
  EXPECT_EQ(current(v), std::make_pair(1, 7));
  // Undo takes the marks back with the text.
  d.undoStack().undo();
  EXPECT_FALSE(markOf(v, 5, 14).isValid());
  // The same identifier on a third row: both rows are marked, the status line counts it.
  row(3, "256", "1", "12", "");
  EXPECT_EQ(markOf(v, 3, 2).toInt(), static_cast<int>(MarkKind::Duplicate));
  EXPECT_EQ(cell(&v, 1, 2, Qt::ToolTipRole), "Duplicate: CobID 0x100 is also in row 3");
  EXPECT_EQ(status->text(), "Frames: 3   Errors: 0   Conflicts: 1   Duplicate CobIDs: 1");

  // The marks never stop OK: a conflict is saved as the rules allow.
  click(&d, "Btn_OK");
  EXPECT_FALSE(d.isVisible());
  EXPECT_NE(readText(project() / "CAN_Rec_Frames.xml").find("Byte1=\"11\""), std::string::npos);
}

}  // namespace
}  // namespace konfex::test
