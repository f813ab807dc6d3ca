// The table editors without a mouse: from the main window's step button to a saved file with keys only,
// the way out of the table, where typing lands, the focus after a question, and what a paste or an
// inserted row would lose.
#include <QClipboard>
#include <QPushButton>

#include "core/io/text.h"
#include "editors_fixture.h"
#include "gui/editors/can_frames_dialog.h"
#include "gui/editors/connections_dialog.h"

namespace konfex::test {
namespace {

namespace fs = std::filesystem;

class TableKeyboardTest : public EditorsTest {
 protected:
  static void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, k, modifiers);
    QApplication::processEvents();
  }
  // Each field typed into the cell that has the focus, then Tab to the next cell.
  static void typeRow(const QStringList& fields) {
    for (const QString& field : fields) {
      typeIntoFocus(field);
      key(Qt::Key_Tab);
    }
  }
  static std::pair<int, int> current(GridView& view) {
    return {view.currentIndex().row() + 1, view.currentIndex().column()};
  }
  static void setCell(GridView& view, int row, int col, const QString& text) {
    ASSERT_TRUE(view.model()->setData(view.model()->index(row - 1, col), text));
  }
};

// Opened with Space on the step button, a row typed from where the focus starts, saved with Ctrl+Return.
TEST_F(TableKeyboardTest, FromTheStepButtonToASavedFileWithKeysOnly) {
  struct Case {
    const char* button;
    const char* file;
    QStringList fields;        // typed from row 1's first text column on, Tab after each
    const char* savedExcerpt;  // part of the written row
  };
  const Case cases[] = {
      {"Btn_EtherNetIP_Access",
       "EtherNetIP_Master_Rules.xml",
       {"192.168.0.20", "0", "8", "0", "8", "100", "1", "100", "1", "101", "Default", "Default"},
       "IP_Address=\"192.168.0.20\" Start_Input=\"0\" Num_Input=\"8\""},
      // The list cell takes the item the typing completes ("2.0a" is 2.0A (11 bits)).
      {"Btn_CAN_Rec_Frame",
       "CAN_Rec_Frames.xml",
       {"0x181", "2.0a", "1", "0", "5"},
       "COBID=\"0x181\" CAN_Type=\"2.0A (11 bits)\" Dim=\"1\" TimeOut=\"0\" Byte1=\"5\""},
      {"Btn_CAN_Send_Frame", "CAN_Send_Frames.xml", {"0x201", "2.0a", "1"}, "COBID=\"0x201\""},
  };
  MainWindow& w = startWithConfiguration();
  w.show();
  for (const Case& c : cases) {
    auto* step = find<QPushButton>(&w, c.button);
    step->setFocus();
    bool walked = false;
    whileModal([&] { QTest::keyClick(step, Qt::Key_Space); },
               [&](QWidget* modal) {
                 auto& d = *static_cast<TableDialog*>(modal);
                 GridView& v = d.gridView();
                 ASSERT_TRUE(QTest::qWaitForWindowActive(modal));
                 EXPECT_EQ(QApplication::focusWidget(), &v) << c.button;
                 EXPECT_EQ(current(v), std::make_pair(1, 2)) << c.button;
                 typeRow(c.fields);
                 key(Qt::Key_Return, Qt::ControlModifier);
                 walked = true;
                 EXPECT_FALSE(d.isVisible()) << c.button << " closes once saved";
               });
    EXPECT_TRUE(walked);
    const std::string saved = fs::exists(project() / c.file) ? readText(project() / c.file) : std::string();
    EXPECT_NE(saved.find(c.savedExcerpt), std::string::npos) << c.button << ": " << saved;
    EXPECT_TRUE(messages_.shown.empty()) << c.button << ": " << shownTexts().front();
  }
}

TEST_F(TableKeyboardTest, CtrlTabLeavesTheTableAndTypingLandsInATextCell) {
  startWithConfiguration();
  TableDialog& d = window_->sendFramesDialog();
  showActive(&d);
  GridView& v = d.gridView();
  ASSERT_EQ(QApplication::focusWidget(), &v);

  // Out of the table and back, in both directions, also from a cell being edited (the text is kept).
  for (const Qt::KeyboardModifiers modifiers :
       {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::ControlModifier | Qt::ShiftModifier}) {
    v.setFocus();
    key(Qt::Key_Tab, modifiers);
    QWidget* left = QApplication::focusWidget();
    EXPECT_NE(left, &v);
    EXPECT_FALSE(v.isAncestorOf(left));
    EXPECT_EQ(left->window(), &d);
  }
  v.setFocus();
  typeIntoFocus("0x7");
  ASSERT_TRUE(v.isEditing());
  key(Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_NE(QApplication::focusWidget(), &v);
  EXPECT_FALSE(v.isEditing());
  EXPECT_EQ(cell(&v, 1, 2), "0x7");

  // Ctrl+Home goes where typing starts; a key typed on a check box or a number goes to the next text cell.
  v.setFocus();
  v.setCurrentIndex(v.model()->index(40, 9));
  key(Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(current(v), std::make_pair(1, 2));
  struct Typed {
    int col;  // where the key is typed
    int to;   // where it lands
  };
  for (const Typed t : {Typed{0, 2}, Typed{1, 2}, Typed{5, 8}, Typed{7, 8}}) {
    v.setCurrentIndex(v.model()->index(2, t.col));
    typeIntoFocus("9");
    key(Qt::Key_Return);
    EXPECT_EQ(cell(&v, 3, t.to), "9") << "typed on column " << t.col;
  }
  EXPECT_EQ(cell(&v, 3, 5), "") << "the check box is unchanged";

  // A new showing starts at row 1's first text cell again.
  v.setCurrentIndex(v.model()->index(40, 9));
  d.close();
  showActive(&d);
  EXPECT_EQ(current(v), std::make_pair(1, 2));
  EXPECT_EQ(QApplication::focusWidget(), &v);
  d.close();
}

TEST_F(TableKeyboardTest, QuestionsDefaultToNoAndGiveTheFocusBack) {
  startWithConfiguration();
  TableDialog& d = window_->receiveFramesDialog();
  showActive(&d);
  GridView& v = d.gridView();
  const QStringList valid = {"0x10", "2.0A (11 bits)", "1", "0", "5"};
  for (int c = 2; c <= 6; ++c) setCell(v, 1, c, valid[c - 2]);
  setCell(v, 4, 14, "keep me");
  setCell(v, 512, 2, "0x20");

  // OK with rows after an empty key: the question names that row and the row holding data, No by default.
  key(Qt::Key_Return, Qt::ControlModifier);
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].text,
            "Row 2 has an empty key cell: it and every row after it will not be saved, "
            "although row 4 holds data. Save anyway?");
  EXPECT_TRUE(messages_.shown[0].defaultNo);
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(QApplication::focusWidget(), &v);

  // Insert Row would push the last row out: asked first, No by default, and No keeps it.
  messages_.shown.clear();
  auto* insert = find<QPushButton>(&d, "Btn_InsRow");
  insert->setFocus();
  messages_.answers = {false};
  QTest::keyClick(insert, Qt::Key_Space);
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(
      messages_.shown[0].text,
      "Row 512, the last row of the table, holds data: inserting a row pushes it out of the table. Insert anyway?");
  EXPECT_TRUE(messages_.shown[0].defaultNo);
  EXPECT_EQ(cell(&v, 512, 2), "0x20");
  EXPECT_EQ(QApplication::focusWidget(), &v) << "the next keys go to the table";
  messages_.answers = {true};
  insert->click();
  EXPECT_EQ(cell(&v, 512, 2), "");
  EXPECT_EQ(cell(&v, 2, 2), "0x10");
  d.close();
}

TEST_F(TableKeyboardTest, APasteSaysWhatItLeftOut) {
  startWithConfiguration();
  TableDialog& d = window_->receiveFramesDialog();
  showActive(&d);
  GridView& v = d.gridView();
  setCell(v, 510, 3, "2.0B (29 bits)");
  struct Case {
    int row;
    const char* block;
    std::string warning;  // empty: none
  };
  const Case cases[] = {
      {509, "1\t2.0A\n2\t2.0b\n", ""},
      {511, "1\n2\n3\n", "1 row of the pasted block did not fit below the last row of the table and was not pasted."},
      {510, "1\n2\n3\n4\n5\n",
       "2 rows of the pasted block did not fit below the last row of the table and were not pasted."},
      {510, "7\t2.0C\n8\t2.0A\t\t\t1500\n",
       "These pasted texts are not in their column's list, so their cells kept their text:\n"
       "row 510, Type: \"2.0C\"\nrow 511, Byte1: \"1500\""},
  };
  for (const Case& c : cases) {
    messages_.shown.clear();
    QGuiApplication::clipboard()->setText(QString::fromLatin1(c.block));
    v.setCurrentIndex(v.model()->index(c.row - 1, 2));
    key(Qt::Key_V, Qt::ControlModifier);
    if (c.warning.empty()) {
      EXPECT_TRUE(messages_.shown.empty()) << c.block;
    } else {
      ASSERT_EQ(messages_.shown.size(), 1u) << c.block;
      EXPECT_EQ(messages_.shown[0].kind, 'W');
      EXPECT_EQ(messages_.shown[0].text, c.warning);
    }
  }
  EXPECT_EQ(cell(&v, 509, 3), "2.0A (11 bits)");
  EXPECT_EQ(cell(&v, 510, 3), "2.0B (29 bits)") << "the refused text left the cell as it was";
  EXPECT_EQ(cell(&v, 510, 2), "7");
  EXPECT_EQ(cell(&v, 511, 3), "2.0A (11 bits)");
  d.close();
}

}  // namespace
}  // namespace konfex::test
