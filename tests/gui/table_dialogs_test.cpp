/*
 * Checks the three grid dialogs the main window owns: EtherNet/IP connections, received CAN frames
 * and sent CAN frames, each backed by its own XML file in the project directory. All three are
 * reached as TableDialog and share one GridView behaviour: loading from the file, validation on
 * OK, row buttons that use the row clipboard held in state_, the system clipboard, list and
 * check-box cells, and options read from state_->settings(). The helpers take row numbers from 1,
 * as the numbering column and the messages show them, and model column numbers, where column 0 is
 * the numbering column. The tests end with the EDS import that fills connection rows and with the
 * main window's step buttons that open each editor modally.
 */
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>

#include "core/io/text.h"
#include "editors_fixture.h"
#include "gui/editors/can_frames_dialog.h"
#include "gui/editors/connections_dialog.h"

namespace konfex::test {
namespace {

namespace fs = std::filesystem;

// Selects both the dialog and its file, so one case table can cover all three editors.
enum class Table { Connections, Receive, Send };

class TableDialogsTest : public EditorsTest {
 protected:
  TableDialog& dialog(Table table) {
    switch (table) {
      case Table::Connections: return window_->connectionsDialog();
      case Table::Receive: return window_->receiveFramesDialog();
      case Table::Send: return window_->sendFramesDialog();
    }
    // Reached only for a value outside the three enumerators; it gives the function a reference to
    // return on every path.
    return window_->connectionsDialog();
  }
  // Tests use these paths to seed a file before a showing and to read what OK wrote.
  fs::path file(Table table) const {
    switch (table) {
      case Table::Connections: return project() / "EtherNetIP_Master_Rules.xml";
      case Table::Receive: return project() / "CAN_Rec_Frames.xml";
      case Table::Send: return project() / "CAN_Send_Frames.xml";
    }
    return {};
  }
  // Rows count from 1 and columns are model columns. The ASSERT returns from this helper only, so
  // the calling test carries on after a refused value.
  static void setCell(GridView& view, int row, int col, const QString& text) {
    ASSERT_TRUE(view.model()->setData(view.model()->index(row - 1, col), text));
  }
  static void setCurrent(GridView& view, int row, int col) { view.setCurrentIndex(view.model()->index(row - 1, col)); }
  // Turns the current index back into a 1-based row; model index (0, 3) becomes (1, 3).
  static std::pair<int, int> current(GridView& view) {
    return {view.currentIndex().row() + 1, view.currentIndex().column()};
  }
  // A connection that passes validation.
  static void fillConnection(GridView& view, int row, const QString& ip) {
    // The fourteen texts fill columns 1 to 14: the enable flag, the given address, the numeric
    // columns, both header sizes as "Default" and "x" as the last text.
    const QStringList texts = {"Y", ip, "0", "8", "0", "8", "100", "1", "100", "1", "101", "Default", "Default", "x"};
    for (int c = 1; c <= 14; ++c) setCell(view, row, c, texts[c - 1]);
  }
  // The list editor of the cell being edited: the focus is on it or on its line edit.
  static QComboBox* editedCombo() {
    // Returns nullptr when the focus is on neither a combo box nor a child of one.
    QWidget* focus = QApplication::focusWidget();
    if (auto* combo = qobject_cast<QComboBox*>(focus)) return combo;
    return focus != nullptr ? qobject_cast<QComboBox*>(focus->parentWidget()) : nullptr;
  }
  // The toolkit ends an edit with Enter after the editor has seen the key, from the event loop.
  static void key(QWidget* target, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(target, k, modifiers);
    QApplication::processEvents();
  }
};

// One entry per dialog gives the object name, grid name, size, caption, row and column counts, the
// hidden column, the first headers, two header hints and whether data cells show their text as a
// hint. Only the send table hides a column, column 6.
TEST_F(TableDialogsTest, LaidOutAsTheProductHasIt) {
  struct Layout {
    Table table;
    const char* name;
    const char* grid;
    QSize size;
    const char* caption;
    int rows;
    int columns;
    int hidden;  // -1: none
    QStringList firstHeaders;
    const char* firstHint;  // header hint of column 1
    const char* lastHint;   // header hint of the last column
    bool ownTextHints;      // data cells show their own text as hint
    bool extraImportButton;
  };
  const Layout layouts[] = {
      {Table::Connections,
       "TFEtherNetIP_Master_Access",
       "ACG",
       {1180, 337},
       "Set EtherNet/IP Slaves Access",
       10,
       15,
       -1,
       {"N", "Enable", "IP Address", "Start Input"},
       "Enable or Disable the Row",
       "Description of Slave EtherNet/IP",
       true,
       true},
      {Table::Receive,
       "TFReceiveCAN",
       "ACG_CAN_Receive",
       {1010, 337},
       "Receive CAN Frames Set Access",
       512,
       15,
       -1,
       {"N", "Enable", "CobID", "Type"},
       "Enable or Disable the Rule for CAN Receive",
       "Insert a description of the CAN Frame",
       false,
       false},
      {Table::Send,
       "TFTransmitCAN",
       "ACG_CAN_Transmit",
       {1100, 337},
       "Transmit CAN Frames Set Access",
       512,
       18,
       6,
       {"N", "Enable", "CobID", "Type"},
       "Enable or Disable the Rule for CAN Transmit",
       "Insert a description of the CAN Frame",
       false,
       false},
  };
  startWithConfiguration();
  for (const Layout& l : layouts) {
    TableDialog& d = dialog(l.table);
    SCOPED_TRACE(l.name);
    EXPECT_EQ(d.objectName(), l.name);
    EXPECT_EQ(d.size(), l.size);
    EXPECT_EQ(d.windowTitle(), l.caption);
    EXPECT_EQ(labelText(&d, "L_SW_Code"), "QS40213");
    EXPECT_EQ(labelText(&d, "L_SW_Desc"), l.caption);
    // showActive makes the dialog the active window, which the later focus check needs.
    showActive(&d);
    auto* view = find<GridView>(&d, l.grid);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view, &d.gridView());
    EXPECT_EQ(view->model()->rowCount(), l.rows);
    EXPECT_EQ(view->model()->columnCount(), l.columns);
    // Every column except the one named as hidden must be visible; for -1 all of them are.
    for (int c = 0; c < l.columns; ++c) EXPECT_EQ(view->isColumnHidden(c), c == l.hidden) << c;
    QHeaderView* header = view->horizontalHeader();
    EXPECT_TRUE(header->isVisible());
    EXPECT_FALSE(view->verticalHeader()->isVisible());
    for (int c = 0; c < l.firstHeaders.size(); ++c)
      EXPECT_EQ(view->model()->headerData(c, Qt::Horizontal).toString(), l.firstHeaders[c]);
    EXPECT_EQ(view->model()->headerData(1, Qt::Horizontal, Qt::ToolTipRole).toString(), l.firstHint);
    EXPECT_EQ(view->model()->headerData(l.columns - 1, Qt::Horizontal, Qt::ToolTipRole).toString(), l.lastHint);
    // Only the connections table has a hint on the numbering header; the others return an invalid
    // variant there.
    EXPECT_EQ(view->model()->headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid(), l.ownTextHints);
    // A value no rule rejects, so the hint is the cell's own (a marked cell shows its mark's message).
    const QString key = l.ownTextHints ? "10.0.0.42" : "42";
    // Column 2 holds the address for connections and the CobID for the CAN tables; both values
    // pass their rules, so no mark replaces the hint.
    setCell(*view, 1, 2, key);
    EXPECT_EQ(cell(view, 1, 2, Qt::ToolTipRole), l.ownTextHints ? key : "");
    if (l.ownTextHints) {  // a text that looks like markup is shown as it is, not as a bold word
      setCell(*view, 1, l.columns - 1, "<b>Pump");
      // The last column's text is escaped in the hint, so "<b>" appears as entities rather than as
      // markup.
      EXPECT_TRUE(cell(view, 1, l.columns - 1, Qt::ToolTipRole).contains("&lt;b&gt;Pump"));
    }
    // The numbering column shows the 1-based row number and cannot be edited.
    EXPECT_EQ(cell(view, 3, 0, Qt::DisplayRole), "3");
    EXPECT_FALSE(view->model()->flags(view->model()->index(0, 0)) & Qt::ItemIsEditable);

    std::vector<const char*> buttons = {"Btn_OK",     "Btn_Cancel",  "Btn_DelRow",
                                        "Btn_InsRow", "Btn_CopyRow", "Btn_PasteRow"};
    QStringList captions = {"OK", "Cancel", "Delete Row", "Insert Row", "Copy Row", "Paste Row"};
    if (l.extraImportButton) {
      buttons.push_back("Btn_Import_EDS");
      captions << "Import EDS";
    }
    // Starting at -1 lets the first button stand at x 0; each later one must lie strictly to the
    // right of the one before.
    int left = -1;
    for (size_t i = 0; i < buttons.size(); ++i) {
      auto* b = find<QPushButton>(&d, buttons[i]);
      EXPECT_EQ(b->text(), captions[static_cast<qsizetype>(i)]);
      EXPECT_FALSE(b->toolTip().isEmpty()) << buttons[i];
      EXPECT_GT(b->x(), left) << buttons[i] << " stands right of the one before";
      left = b->x();
    }
    // The grid lies between the title panel and the button panel without overlapping either.
    EXPECT_GT(view->y(), find(&d, "P_Title")->geometry().bottom());
    EXPECT_LT(view->geometry().bottom(), find(&d, "P_Button")->y());
    EXPECT_EQ(QApplication::focusWidget(), view) << "the grid has the focus";
    d.close();
  }
  EXPECT_EQ(find<QPushButton>(&dialog(Table::Connections), "Btn_Import_EDS")->toolTip(),
            "Import a slave EtherNet/IP from EDS File");
  // The send table's columns 7 and 8 carry the hints about sending on a timer.
  auto& send = dialog(Table::Send).gridView();
  EXPECT_EQ(send.model()->headerData(8, Qt::Horizontal, Qt::ToolTipRole).toString(),
            "Insert the Time in milliseconds between the sending of CAN frames, only if checked the OnTimer Option");
  EXPECT_EQ(send.model()->headerData(7, Qt::Horizontal, Qt::ToolTipRole).toString(),
            "Enable or Disable the possibility to send the CAN Frame on Timer");
}

// The first showing of the connections dialog loads one row from the file, and the other rows are
// fresh. After an edit discarded by Cancel, the next showing starts from the file again. The send
// file holds more rows than the grid.
TEST_F(TableDialogsTest, EachShowingStartsFromFreshRowsAndTheFile) {
  startWithConfiguration();
  writeText(file(Table::Connections),
            "<EtherNetIP_Master_Access><row IP_Address=\"192.168.0.20\" Mnemonic=\"\"/></EtherNetIP_Master_Access>");
  std::string tx = "<Transmit_Frames>";
  // 600 rows with CobIDs 0 to 599, each asking for OnCMD and OnTimer.
  for (int i = 0; i < 600; ++i) tx += "<row COBID=\"" + std::to_string(i) + "\" OnCMD=\"Y\" OnTimer=\"Y\"/>";
  writeText(file(Table::Send), tx + "</Transmit_Frames>");

  TableDialog& eth = dialog(Table::Connections);
  eth.show();
  GridView* v = &eth.gridView();
  // A loaded row that has no Enable attribute reads "N", while the fresh row below reads "Y".
  EXPECT_EQ(cell(v, 1, 1), "N") << "a connection without Enable is disabled";
  EXPECT_EQ(v->model()->index(0, 1).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
  EXPECT_EQ(cell(v, 1, 2), "192.168.0.20");
  // A loaded row gets "Default" in column 13 even though the file omits it, while a fresh row
  // leaves it empty.
  EXPECT_EQ(cell(v, 1, 13), "Default");
  EXPECT_EQ(cell(v, 2, 1), "Y") << "fresh rows";
  EXPECT_EQ(v->model()->index(1, 1).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
  EXPECT_EQ(cell(v, 2, 13), "");
  setCell(*v, 2, 2, "typed");
  messages_.answers = {true};  // yes, discard the edit
  click(&eth, "Btn_Cancel");
  eth.show();
  EXPECT_EQ(cell(v, 2, 2), "") << "what Cancel discarded stays discarded";
  eth.close();

  TableDialog& send = dialog(Table::Send);
  send.show();
  v = &send.gridView();
  // Row 1 gets the standard frame type, the file's OnTimer "Y" and "0" in column 8, none of which
  // the file states except OnTimer.
  EXPECT_EQ(cell(v, 1, 3), "2.0A (11 bits)");
  EXPECT_EQ(cell(v, 1, 5), "Y");
  EXPECT_EQ(cell(v, 1, 6), "N") << "OnCMD is never read";
  EXPECT_EQ(cell(v, 1, 8), "0");
  // Row 512 holds CobID 511, the 512th row of the file; rows 513 to 600 never reach the grid.
  EXPECT_EQ(cell(v, 512, 2), "511") << "rows beyond 512 are ignored";
  send.close();
}

// Each case fills cells so that OK fails with one message and writes no file. It then fixes one
// cell, presses OK again and checks that the dialog closes and that the file holds a given
// fragment and equals the editor's own toXml output.
TEST_F(TableDialogsTest, OkValidatesThenWritesAndCloses) {
  struct Case {
    Table table;
    std::vector<std::tuple<int, int, const char*>> cells;
    const char* message;
    const char* written;  // a piece of the file OK writes once the failing cell is fixed
    std::tuple<int, int, const char*> fix;
  };
  // In the connections case the address has only three parts. The CobID 2048 is one past 2047, and
  // the fix "0x7FF", which is 2047, is written as typed. In the send case, Byte4 holds the same
  // 1500 as Byte3 yet goes to the file once Byte3 reads "None", with Dim set to 3.
  const Case cases[] = {
      {Table::Connections,
       {{1, 2, "192.168.1"}},
       "Error row 1!! IP Address must be a valid TCP IP Address (Ex. 192.168.1.125)",
       "IP_Address=\"192.168.1.125\"",
       {1, 2, "192.168.1.125"}},
      {Table::Receive,
       {{1, 2, "2048"}, {1, 3, "2.0A (11 bits)"}, {1, 4, "1"}, {1, 5, "0"}},
       "Error row 1!! CobID must be between 0 and 2047",
       "<row Enable=\"Y\" COBID=\"0x7FF\" CAN_Type=\"2.0A (11 bits)\" Dim=\"1\" TimeOut=\"0\" Byte1=\"\"",
       {1, 2, "0x7FF"}},
      {Table::Send,
       {{1, 2, "5"}, {1, 4, "3"}, {1, 11, "1500"}, {1, 12, "1500"}},
       "Error row 1!! Byte3 must be between 0 and 1499 or None",
       "Byte3=\"None\" Byte4=\"1500\"",
       {1, 11, "None"}},
  };
  startWithConfiguration();
  for (const Case& c : cases) {
    TableDialog& d = dialog(c.table);
    SCOPED_TRACE(d.objectName().toStdString());
    // Messages are cleared per case, so a count of 1 after the second OK proves that the
    // successful OK added no message.
    messages_.shown.clear();
    d.show();
    GridView& v = d.gridView();
    // The connections row needs every other column valid so that only the address is at fault.
    if (c.table == Table::Connections) fillConnection(v, 1, "");
    for (const auto& [r, col, text] : c.cells) setCell(v, r, col, QString::fromUtf8(text));
    click(&d, "Btn_OK");
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(shownTexts(), std::vector<std::string>{c.message});
    EXPECT_FALSE(fs::exists(file(c.table)));
    const auto& [r, col, text] = c.fix;
    setCell(v, r, col, QString::fromUtf8(text));
    click(&d, "Btn_OK");
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(messages_.shown.size(), 1u);
    const std::string written = readText(file(c.table));
    EXPECT_NE(written.find(c.written), std::string::npos) << written;
    // The file matches the serialisation exactly, not just the fragment.
    EXPECT_EQ(written, d.editor().toXml());
  }
  // OnCMD goes to the file as "N" whatever the hidden cell holds.
  EXPECT_NE(readText(file(Table::Send)).find("OnCMD=\"N\""), std::string::npos);
}

// With ten filled rows, Delete asks and shifts the rows up, Insert shifts them down without
// asking, and Paste asks only over a row already in use.
TEST_F(TableDialogsTest, RowButtonsAskAndMoveWholeRows) {
  startWithConfiguration();
  TableDialog& d = dialog(Table::Connections);
  d.show();
  GridView& v = d.gridView();
  for (int r = 1; r <= 10; ++r) fillConnection(v, r, QStringLiteral("10.0.0.%1").arg(r));

  setCurrent(v, 3, 5);
  messages_.answers = {false};
  // The answer "no" to the delete question leaves row 3 as it was.
  click(&d, "Btn_DelRow");
  EXPECT_EQ(shownTexts(), std::vector<std::string>{"Are you sure to delete the Row number 3"});
  EXPECT_EQ(cell(&v, 3, 2), "10.0.0.3");
  messages_.answers = {true};
  click(&d, "Btn_DelRow");
  EXPECT_EQ(cell(&v, 3, 2), "10.0.0.4");
  EXPECT_EQ(cell(&v, 9, 2), "10.0.0.10");
  // After deleting row 3 the rows move up by one, and row 10 becomes empty in every column while
  // the numbering column still shows 10.
  EXPECT_EQ(cell(&v, 10, 1), "") << "the last row is emptied, its Enable included";
  EXPECT_EQ(cell(&v, 10, 2), "");
  EXPECT_EQ(cell(&v, 10, 0), "10");

  messages_.shown.clear();
  setCurrent(v, 1, 2);
  click(&d, "Btn_InsRow");
  EXPECT_TRUE(messages_.shown.empty()) << "no question";
  EXPECT_EQ(cell(&v, 1, 1), "Y");
  EXPECT_EQ(cell(&v, 1, 2), "");
  EXPECT_EQ(cell(&v, 1, 14), "");
  EXPECT_EQ(cell(&v, 2, 2), "10.0.0.1");
  EXPECT_EQ(cell(&v, 10, 2), "10.0.0.10");

  // Copy row 2; pasting on a row whose only value is a check box asks nothing.
  setCurrent(v, 2, 3);
  click(&d, "Btn_CopyRow");
  EXPECT_TRUE(d.doCopy());
  EXPECT_EQ(state_->rowClipboard.size(), 14u);
  setCurrent(v, 1, 1);
  // Setting Enable to "N" leaves row 1 holding only a check-box value, which does not count as a
  // used row.
  setCell(v, 1, 1, "N");
  click(&d, "Btn_PasteRow");
  EXPECT_TRUE(messages_.shown.empty());
  EXPECT_EQ(cell(&v, 1, 2), "10.0.0.1");
  EXPECT_EQ(cell(&v, 1, 1), "Y");
  // Over a used row: entry 1100 first.
  setCurrent(v, 5, 2);
  messages_.answers = {false};
  click(&d, "Btn_PasteRow");
  EXPECT_EQ(shownTexts(), std::vector<std::string>{"Row Already used. Do you want to overwrite the values?"});
  EXPECT_EQ(cell(&v, 5, 2), "10.0.0.5");
  messages_.answers = {true};
  click(&d, "Btn_PasteRow");
  EXPECT_EQ(cell(&v, 5, 2), "10.0.0.1");
  EXPECT_EQ(cell(&v, 5, 14), "x");
  d.close();
}

// The receive dialog's copy is refused by the connections dialog and is gone after the receive
// dialog is shown again. Both pastes show the same error, two messages in all.
TEST_F(TableDialogsTest, ACopiedRowPastesOnlyInItsDialogDuringItsShowing) {
  startWithConfiguration();
  writeText(file(Table::Send), "<Transmit_Frames><row COBID=\"7\" OnCMD=\"Y\"/></Transmit_Frames>");
  TableDialog& rx = dialog(Table::Receive);
  TableDialog& eth = dialog(Table::Connections);
  TableDialog& tx = dialog(Table::Send);
  rx.show();
  click(&rx, "Btn_CopyRow");
  // Cancel on an unedited dialog asks nothing, so no answer needs to be prepared.
  click(&rx, "Btn_Cancel");
  eth.show();
  click(&eth, "Btn_PasteRow");
  eth.close();
  rx.show();
  EXPECT_FALSE(rx.doCopy()) << "cleared at every showing";
  click(&rx, "Btn_PasteRow");
  EXPECT_EQ(shownTexts(), std::vector<std::string>(2, "Error!!! Copy a valid row before Paste it"));
  rx.close();

  // The hidden OnCMD cell travels with the row: 17 texts.
  messages_.shown.clear();
  // Copying takes columns 1 to 17, so rowClipboard[i] holds column i + 1: index 5 is the hidden
  // OnCMD cell and index 1 the CobID.
  tx.show();
  GridView& v = tx.gridView();
  setCurrent(v, 1, 2);
  click(&tx, "Btn_CopyRow");
  ASSERT_EQ(state_->rowClipboard.size(), 17u);
  // The file says OnCMD "Y", but the loaded cell holds "N", and that is what travels with the row.
  EXPECT_EQ(state_->rowClipboard[5], "N");
  EXPECT_EQ(state_->rowClipboard[1], "7");
  // Row 3 is fresh, so the paste asks nothing.
  setCurrent(v, 3, 2);
  click(&tx, "Btn_PasteRow");
  EXPECT_TRUE(messages_.shown.empty());
  EXPECT_EQ(cell(&v, 3, 2), "7");
  EXPECT_EQ(cell(&v, 3, 6), "N");
  // Row 4 confirms that pasting wrote only the target row.
  EXPECT_EQ(cell(&v, 4, 6), "") << "a fresh row's hidden cell is empty";
  tx.close();
}

TEST_F(TableDialogsTest, EnterWalksTheCellsWhenTheOptionIsOn) {
  startWithConfiguration();
  TableDialog& d = dialog(Table::Send);
  showActive(&d);
  GridView& v = d.gridView();

  setCurrent(v, 1, 2);
  key(&v, Qt::Key_Return);
  // With the option off, Return neither moves the current cell nor starts an edit.
  EXPECT_EQ(current(v), std::make_pair(1, 2)) << "the option is off";

  state_->settings().enableJumpFieldTables = true;  // read at the moment of the key
  // Enter moves one column right, skips the hidden column 6, wraps from column 17 to column 1 of
  // the next row, and from the last cell (512, 17) back to (1, 1).
  const std::pair<std::pair<int, int>, std::pair<int, int>> walks[] = {
      {{1, 2}, {1, 3}}, {{1, 5}, {1, 7}} /* over the hidden column */, {{1, 17}, {2, 1}}, {{512, 17}, {1, 1}}};
  for (const auto& [from, to] : walks) {
    setCurrent(v, from.first, from.second);
    key(&v, Qt::Key_Enter);
    EXPECT_EQ(current(v), to) << from.first << "," << from.second;
  }

  // While a cell is edited, Enter keeps what was typed and moves on.
  setCurrent(v, 4, 2);
  // Typing into the focused grid starts an edit in the current cell, which isEditing confirms.
  v.setFocus();
  typeIntoFocus("0x7FF");
  EXPECT_TRUE(v.isEditing());
  // Return goes to the editor that has the focus, which commits the text and then moves to column
  // 3.
  key(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(cell(&v, 4, 2), "0x7FF");
  EXPECT_EQ(current(v), std::make_pair(4, 3));
  EXPECT_FALSE(v.isEditing());

  state_->settings().enableJumpFieldTables = false;
  setCurrent(v, 4, 2);
  v.setFocus();
  typeIntoFocus("9");
  // With the option off, Return still commits the edit but keeps the current cell.
  key(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(cell(&v, 4, 2), "9") << "Enter ends the edit as usual";
  EXPECT_EQ(current(v), std::make_pair(4, 2));
  d.close();
}

TEST_F(TableDialogsTest, ADoubleClickOnAHeaderFitsItsColumnWhenTheOptionIsOn) {
  startWithConfiguration();
  TableDialog& d = dialog(Table::Connections);
  showActive(&d);
  GridView& v = d.gridView();
  // 120 wide letters are far wider than column 14's starting width, so fitting the column must
  // widen it.
  const QString wide(120, QLatin1Char('W'));
  setCell(v, 4, 14, wide);
  QHeaderView* header = v.horizontalHeader();
  const int before = v.columnWidth(14);
  // Double-clicks the middle of section 14 in header viewport coordinates.
  const auto doubleClickHeader = [&] {
    const QPoint at(header->sectionViewportPosition(14) + header->sectionSize(14) / 2, header->height() / 2);
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  };
  doubleClickHeader();
  EXPECT_EQ(v.columnWidth(14), before) << "the option is off";
  // The divider's double click obeys the option too.
  QTest::mouseDClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                     QPoint(header->sectionViewportPosition(14) + header->sectionSize(14) - 1, header->height() / 2));
  // The point at the section's last pixel lands on its divider, whose automatic resize the option
  // also suppresses.
  EXPECT_EQ(v.columnWidth(14), before);

  state_->settings().doubleClickAutoSize = true;
  // A double click on a data cell starts an edit, which commitEdit ends, so the width check is not
  // confused by an open editor.
  const QRect data = v.visualRect(v.model()->index(1, 14));
  QTest::mouseDClick(v.viewport(), Qt::LeftButton, Qt::NoModifier, data.center());
  v.commitEdit();
  EXPECT_EQ(v.columnWidth(14), before) << "a data cell resizes nothing";
  doubleClickHeader();
  // Once fitted, the column is at least as wide as the text's advance in the grid's font.
  EXPECT_GE(v.columnWidth(14), v.fontMetrics().horizontalAdvance(wide));
  d.close();
}

TEST_F(TableDialogsTest, BlocksOfCellsGoToAndComeFromTheSystemClipboard) {
  startWithConfiguration();
  TableDialog& d = dialog(Table::Send);
  showActive(&d);
  GridView& v = d.gridView();
  // Row 1 gets texts in columns 1 to 8; "Q" lands in the hidden column 6.
  const QStringList row1 = {"Y", "0x100", "2.0A (11 bits)", "8", "Y", "Q", "N", "100"};
  for (int c = 1; c <= 8; ++c) setCell(v, 1, c, row1[c - 1]);
  setCell(v, 2, 4, "2");

  // Dim to Time of rows 1 and 2: the hidden OnCMD is left out.
  v.selectionModel()->select(QItemSelection(v.model()->index(0, 4), v.model()->index(1, 8)),
                             QItemSelectionModel::ClearAndSelect);
  // The selection covers columns 4 to 8 of rows 1 and 2. Without column 6 that gives four fields
  // per line; row 2 has only Dim set, so its line is "2" followed by three empty fields.
  key(&v, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "8\tY\tN\t100\n2\t\t\t\n");

  // A block from a spreadsheet: check boxes take Y or N, the hidden column is skipped, the rest is cut.
  QGuiApplication::clipboard()->setText("3\ty\tfoo\t50\r\n4\tN\tY\t60\t149\r\n");
  // Pasting starts at row 511, column 4, one row before the end of the grid. Two clipboard lines
  // fill rows 511 and 512.
  setCurrent(v, 511, 4);
  key(&v, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(cell(&v, 511, 4), "3");
  // "y" becomes "Y", and "foo" in a check-box column becomes "N", shown in column 7.
  EXPECT_EQ(cell(&v, 511, 5), "Y");
  EXPECT_EQ(cell(&v, 511, 6), "") << "the hidden column is never written";
  // Column 6 is skipped, so the third clipboard field goes to column 7.
  EXPECT_EQ(cell(&v, 511, 7), "N");
  EXPECT_EQ(cell(&v, 511, 8), "50");
  // Row 512 takes "4", "N", "Y", "60" and "149" in columns 4, 5, 7, 8 and 9.
  EXPECT_EQ(cell(&v, 512, 7), "Y");
  EXPECT_EQ(cell(&v, 512, 9), "149");
  EXPECT_EQ(cell(&v, 512, 3), "") << "nothing left of the block";

  // A paste at the numbering column starts at column 1; copying with it leaves the numbers out.
  QGuiApplication::clipboard()->setText("N\t0x5");
  // A paste at column 0 moves to column 1, so "N" lands in Enable and "0x5" in the CobID.
  setCurrent(v, 10, 0);
  key(&v, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(cell(&v, 10, 0), "10");
  EXPECT_EQ(cell(&v, 10, 1), "N");
  EXPECT_EQ(cell(&v, 10, 2), "0x5");
  // A copy whose selection includes column 0 leaves the row number out of the text.
  v.selectionModel()->select(QItemSelection(v.model()->index(9, 0), v.model()->index(9, 2)),
                             QItemSelectionModel::ClearAndSelect);
  key(&v, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "N\t0x5\n");
  d.close();
}

TEST_F(TableDialogsTest, OkAsksBeforeDroppingRowsThatHoldData) {
  startWithConfiguration();
  TableDialog& d = dialog(Table::Connections);
  d.show();
  GridView& v = d.gridView();
  fillConnection(v, 1, "192.168.0.20");
  // Row 3 holds text only in its last column, with no address, so OK would drop it and asks first.
  setCell(v, 3, 14, "keep me");
  messages_.answers = {false};
  click(&d, "Btn_OK");
  ASSERT_EQ(messages_.shown.size(), 1u);
  // The question is kind 'Q' and names the row that would lose its data.
  EXPECT_EQ(messages_.shown[0].kind, 'Q');
  EXPECT_NE(messages_.shown[0].text.find("row 3 holds data"), std::string::npos) << messages_.shown[0].text;
  EXPECT_TRUE(d.isVisible());
  EXPECT_FALSE(fs::exists(file(Table::Connections)));
  // Answering "no" keeps the dialog open and the cell, and no file is written.
  EXPECT_EQ(cell(&v, 3, 14), "keep me");
  messages_.answers = {true};
  click(&d, "Btn_OK");
  EXPECT_FALSE(d.isVisible());
  const std::string written = readText(file(Table::Connections));
  EXPECT_NE(written.find("192.168.0.20"), std::string::npos);
  // Answering "yes" writes row 1 and leaves the dropped row's text out of the file.
  EXPECT_EQ(written.find("keep me"), std::string::npos);
}

TEST_F(TableDialogsTest, ADamagedFileIsReportedAndKeptUntilOk) {
  startWithConfiguration();
  const std::string damaged = "<Receive_Frames>\n  <row COBID=\"5\">\n</Receive_Frames>";
  writeText(file(Table::Receive), damaged);
  TableDialog& d = dialog(Table::Receive);
  d.show();
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].kind, 'E');
  EXPECT_NE(messages_.shown[0].text.find(utf8String(file(Table::Receive))), std::string::npos);
  EXPECT_NE(messages_.shown[0].text.find("line 3"), std::string::npos) << messages_.shown[0].text;
  // A load error leaves the grid with fresh rows.
  EXPECT_EQ(cell(&d.gridView(), 1, 2), "") << "fresh rows";
  // Cancel leaves the damaged file in place, and only OK keeps a copy of it as .bak.
  click(&d, "Btn_Cancel");
  EXPECT_EQ(readText(file(Table::Receive)), damaged);
  EXPECT_FALSE(fs::exists(project() / "CAN_Rec_Frames.xml.bak"));
  d.show();
  click(&d, "Btn_OK");
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(readText(project() / "CAN_Rec_Frames.xml.bak"), damaged);
  EXPECT_EQ(readText(file(Table::Receive)).rfind("<Receive_Frames", 0), 0u);
}

TEST_F(TableDialogsTest, ListCellsAreEditedThroughOneSharedListAndPickedByTyping) {
  startWithConfiguration();
  writeText(file(Table::Receive), "<Receive_Frames><row COBID=\"1\" Byte1=\"1500\"/></Receive_Frames>");
  TableDialog& rx = dialog(Table::Receive);
  showActive(&rx);
  GridView& v = rx.gridView();
  // List editors are created when a cell is edited, not when the grid is shown.
  EXPECT_TRUE(v.findChildren<QComboBox*>().isEmpty()) << "no editor until a cell is edited";

  // A position not in the list stays when the list is opened and closed without a choice.
  setCurrent(v, 1, 6);
  // Column 6 here holds the file's Byte1 "1500", which the list below does not contain.
  key(&v, Qt::Key_F2);
  auto* combo = editedCombo();
  ASSERT_NE(combo, nullptr);
  EXPECT_TRUE(combo->isEditable()) << "the whole number is typed";
  // "None" at index 0, then 0 to 1499 at indexes 1 to 1500.
  EXPECT_EQ(combo->count(), 1501);
  EXPECT_EQ(combo->itemText(0), "None");
  EXPECT_EQ(combo->itemText(1500), "1499");
  // The model pointer is kept to show that the send table's byte cells use this same list.
  QAbstractItemModel* shared = combo->model();
  // Return without a choice keeps "1500" rather than replacing it with an item.
  key(combo, Qt::Key_Return);
  EXPECT_EQ(cell(&v, 1, 6), "1500");

  // Typed into columns 7 to 11 in turn: whole numbers pick their item, "n" picks "None", and
  // "1500" matches no item, so the empty cell stays empty.
  const std::pair<const char*, const char*> typed[] = {
      {"11", "11"},
      {"1499", "1499"},
      {"n", "None"},
      {"7", "7"},
      {"1500", ""} /* no such item: refused, the cell keeps its text */};
  int col = 7;
  for (const auto& [keys, picked] : typed) {
    setCurrent(v, 1, col);
    v.setFocus();
    // Typing goes to the grid, which opens the list editor with the typed text.
    typeIntoFocus(QString::fromLatin1(keys));
    key(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(cell(&v, 1, col), picked) << keys;
    ++col;
  }
  rx.close();

  // The send table's byte cells use the very same list; the type column its own two items.
  TableDialog& tx = dialog(Table::Send);
  showActive(&tx);
  GridView& t = tx.gridView();
  // Column 9 is a byte cell of the send table.
  setCurrent(t, 1, 9);
  key(&t, Qt::Key_F2);
  combo = editedCombo();
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->model(), shared);
  key(combo, Qt::Key_Escape);
  // Column 3 is the frame type, whose list has its own two items.
  setCurrent(t, 1, 3);
  key(&t, Qt::Key_F2);
  combo = editedCombo();
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->count(), 2);
  // Typing "2.0b" picks "2.0B (29 bits)", so the match ignores letter case and needs only the
  // start of an item.
  typeIntoFocus("2.0b");
  key(combo, Qt::Key_Return);
  EXPECT_EQ(cell(&t, 1, 3), "2.0B (29 bits)");
  tx.close();

  // The header-size cells take an item or free text, and free text never joins the list.
  TableDialog& eth = dialog(Table::Connections);
  showActive(&eth);
  GridView& e = eth.gridView();
  // Column 12 is a header-size cell; its editable list holds one item.
  setCurrent(e, 2, 12);
  key(&e, Qt::Key_F2);
  combo = editedCombo();
  ASSERT_NE(combo, nullptr);
  EXPECT_TRUE(combo->isEditable());
  EXPECT_EQ(combo->count(), 1);
  typeIntoFocus("3");
  key(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(cell(&e, 2, 12), "3");
  setCurrent(e, 2, 13);
  key(&e, Qt::Key_F2);
  combo = editedCombo();
  ASSERT_NE(combo, nullptr);
  // After "3" was taken in column 12, the list in column 13 still has one item, so free text is
  // not added to it.
  EXPECT_EQ(combo->count(), 1);
  // Choosing index 0 writes "Default", which is that one item.
  combo->setCurrentIndex(0);
  key(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(cell(&e, 2, 13), "Default");
  eth.close();
}

TEST_F(TableDialogsTest, CheckBoxCellsToggleBetweenYAndN) {
  startWithConfiguration();
  // The leading space makes the Enable text neither "Y" nor "N".
  writeText(file(Table::Receive), "<Receive_Frames><row Enable=\" Y\" COBID=\"1\"/></Receive_Frames>");
  TableDialog& d = dialog(Table::Receive);
  showActive(&d);
  GridView& v = d.gridView();
  EXPECT_EQ(cell(&v, 1, 1, Qt::DisplayRole), " Y") << "a text that is neither Y nor N shows itself";
  // A fresh receive row has an empty Enable cell, unlike a fresh connections row.
  EXPECT_EQ(cell(&v, 2, 1, Qt::DisplayRole), "");
  setCurrent(v, 2, 1);
  // Space on an empty check-box cell gives "N" first, and a second Space gives "Y".
  key(&v, Qt::Key_Space);
  EXPECT_EQ(cell(&v, 2, 1), "N");
  key(&v, Qt::Key_Space);
  EXPECT_EQ(cell(&v, 2, 1), "Y");
  d.close();
}

// Two connections, the first written over several lines with comments, as adapters' files have them.
constexpr const char* kTwoConnections =
    "[File]\r\n  DescText = \"Test\";\r\n"
    "[Connection Manager]\r\n"
    "  Object_Name = \"Connection Manager Object\";\r\n"
    "  Connection1 =\r\n"
    "    0x04010002,            $ trigger and transport\r\n"
    "    0x44640405,            $ connection parameters\r\n"
    "    ,,Assem150,,,Assem100,,,,,\r\n"
    "    \"Exclusive Owner\",\"\",\r\n"
    "    \"20 04 24 01 2C 96 2C 64\";  $ path\r\n"
    "  Connection2 = 0x01010002,0x44643405,,,,,,,,,,,\"Input Only\",\"T>O header 3\","
    "\"20 04 24 05 2C 64 24 06 2C 65\";\r\n"
    "[Assembly]\r\n  Assem100 = \"Inputs\",,,8,,,;\r\n";

TEST_F(TableDialogsTest, ImportEdsFillsTheFirstFreeRowFromTheChosenConnection) {
  startWithConfiguration();
  // The EDS file is written under home_, outside the project directory.
  const fs::path eds = home_ / "adapter.eds";
  writeText(eds, kTwoConnections);
  TableDialog& d = dialog(Table::Connections);
  d.show();
  GridView& v = d.gridView();
  fillConnection(v, 1, "192.168.0.20");
  setCell(v, 2, 8, "9");  // no IP address, but an instance from an earlier import: no target
  // Row 3 has no address and no instance, so it is the first free row even though its last column
  // holds text.
  setCell(v, 3, 14, "press");

  filePicker_.answer = eds;
  QStringList listed;
  // The first callback opens the selection dialog; the second acts on it while it is modal.
  whileModal([&] { click(&d, "Btn_Import_EDS"); },
             [&](QWidget* modal) {
               EXPECT_EQ(modal->objectName(), "TFEtherNEtIP_EDS");
               auto* grid = find<QTableView>(modal, "ACG");
               for (int r = 0; r < grid->model()->rowCount(); ++r)
                 listed << grid->model()->index(r, 0).data().toString();
               // Row 1 of the selection grid is Connection2, so row 3 receives its values.
               grid->selectRow(1);
               click(modal, "Btn_OK");
             });
  // The file picker is offered exactly one filter.
  EXPECT_EQ(filePicker_.filters, std::vector<std::string>{"EtherNet/IP EDS (*.eds)"});
  EXPECT_EQ(listed, (QStringList{"Connection1", "Connection2"}));
  // Columns 8 to 13: Instance T > O, Conn. Point T > O, Instance O > T, Conn. Point O > T, both header sizes.
  const QStringList imported = {"6", "101", "5", "100", "3", "Default"};
  for (int c = 8; c <= 13; ++c) EXPECT_EQ(cell(&v, 3, c), imported[c - 8]) << c;
  // The import writes only columns 8 to 13 and leaves the address and the other cells of the
  // target row as they were.
  EXPECT_EQ(cell(&v, 3, 14), "press") << "the other cells keep their texts";
  EXPECT_EQ(cell(&v, 3, 2), "");
  // Row 2 was skipped, so its column 9 stays empty.
  EXPECT_EQ(cell(&v, 2, 9), "");
  EXPECT_TRUE(messages_.shown.empty());

  // The next free row takes the next import; OK with the row's address entered saves it.
  whileModal([&] { click(&d, "Btn_Import_EDS"); }, [&](QWidget* modal) { click(modal, "Btn_OK"); });
  // OK with no row chosen imports Connection1 into row 4, the next row without an address or an
  // instance.
  for (int c = 8; c <= 13; ++c)
    EXPECT_EQ(cell(&v, 4, c), (QStringList{"1", "100", "1", "150", "Default", "Default"})[c - 8]) << c;
  // Importing changes only the grid; nothing is written until OK.
  EXPECT_FALSE(fs::exists(file(Table::Connections))) << "only the grid changed";
  // Filling columns 1 to 7 makes row 3 valid, and clearing row 2's instance lets fillConnection
  // make it a full connection too.
  const QStringList row3 = {"Y", "192.168.0.3", "0", "8", "0", "8", "100"};
  for (int c = 1; c <= 7; ++c) setCell(v, 3, c, row3[c - 1]);
  setCell(v, 2, 8, "");
  fillConnection(v, 2, "192.168.0.2");
  messages_.answers = {true};  // row 4 holds the second import but no address: it is dropped after asking
  click(&d, "Btn_OK");
  EXPECT_FALSE(d.isVisible());
  const std::string written = readText(file(Table::Connections));
  // Row 3's saved attributes combine the typed columns with the imported ones and keep "press" as
  // the Mnemonic.
  EXPECT_NE(written.find("IP_Address=\"192.168.0.3\" Start_Input=\"0\" Num_Input=\"8\" Start_Output=\"0\" "
                         "Num_Output=\"8\" Time_Poll=\"100\" Instance_T_O=\"6\" Connection_Point_T_O=\"101\" "
                         "Instance_O_T=\"5\" Connection_Point_O_T=\"100\" Dim_Header_T_O=\"3\" "
                         "Dim_Header_O_T=\"Default\" Mnemonic=\"press\""),
            std::string::npos)
      << written;
}

TEST_F(TableDialogsTest, ImportEdsChangesNothingWhenCancelledEmptyOrFull) {
  startWithConfiguration();
  TableDialog& d = dialog(Table::Connections);
  d.show();
  GridView& v = d.gridView();

  filePicker_.answer.reset();  // the user cancels the file dialog
  click(&d, "Btn_Import_EDS");
  // Without a chosen file no selection dialog opens, so the editor stays the active modal widget.
  EXPECT_EQ(QApplication::activeModalWidget(), &d) << "no selection dialog";

  const fs::path eds = home_ / "adapter.eds";
  writeText(eds, kTwoConnections);
  filePicker_.answer = eds;
  // Cancelling the selection writes nothing into the first free row.
  whileModal([&] { click(&d, "Btn_Import_EDS"); }, [&](QWidget* modal) { click(modal, "Btn_Cancel"); });
  EXPECT_EQ(cell(&v, 1, 8), "");

  // Nothing usable in the file: the selection dialog says so once it is shown and closes by itself.
  writeText(eds, "[Connection Manager]\n Connection1 = 0x1,0x2,,,,,,,,,,,\"A\",\"\",\"20 04 24 01 2C 96\";\n");
  // No whileModal is needed here: the dialog shows its error and closes without a click.
  click(&d, "Btn_Import_EDS");
  EXPECT_EQ(shownTexts(), std::vector<std::string>{"Error!! No Valid Connection found"});
  EXPECT_EQ(cell(&v, 1, 8), "");

  // Every row has an address: the chosen connection has nowhere to go, and nothing is said.
  messages_.shown.clear();
  writeText(eds, kTwoConnections);
  // With an address in every row, no row is free.
  for (int r = 1; r <= 10; ++r) setCell(v, r, 2, QStringLiteral("10.0.0.%1").arg(r));
  // The chosen connection is dropped: no row changes and no message is shown.
  whileModal([&] { click(&d, "Btn_Import_EDS"); }, [&](QWidget* modal) { click(modal, "Btn_OK"); });
  for (int r = 1; r <= 10; ++r) EXPECT_EQ(cell(&v, r, 8), "") << r;
  EXPECT_TRUE(messages_.shown.empty());
  d.close();
}

TEST_F(TableDialogsTest, TheStepButtonsShowTheEditorsModally) {
  MainWindow& w = startWithConfiguration();
  // Each main window button and the object name of the editor it should open.
  const std::pair<const char*, const char*> steps[] = {{"Btn_Prm_Gen", "TFParGen"},
                                                       {"Btn_EtherNetIP_Access", "TFEtherNetIP_Master_Access"},
                                                       {"Btn_CAN_Rec_Frame", "TFReceiveCAN"},
                                                       {"Btn_CAN_Send_Frame", "TFTransmitCAN"}};
  for (const auto& [button, dialogName] : steps) {
    QString shown;
    // The modal's object name is recorded, then Cancel closes it so the next button can be tried.
    whileModal([&] { click(&w, button); },
               [&](QWidget* modal) {
                 shown = modal->objectName();
                 click(modal, "Btn_Cancel");
               });
    EXPECT_EQ(shown, dialogName);
  }
  // Cancel on each unedited editor asked nothing, and no step showed a message.
  EXPECT_TRUE(messages_.shown.empty());
}

}  // namespace
}  // namespace konfex::test
